#include <gtest/gtest.h>

#include "services/engines/chunk_progress.h"
#include "services/engines/whisper_chunking.h"
#include "services/engines/whisper_decode_params.h"
#include "services/engines/whisper_prompt.h"

namespace mt::services {
namespace {

TEST(WhisperPrompt, FitTermListKeepsWholeItemsFromTheFront) {
    EXPECT_EQ(fit_term_list("alpha, beta, gamma", 12), "alpha, beta");
    EXPECT_EQ(fit_term_list("alpha, beta, gamma", 3), "");
    EXPECT_EQ(fit_term_list("alpha, beta, gamma", 0), "");
    EXPECT_EQ(fit_term_list("  alpha, beta, gamma  ", 18), "alpha, beta, gamma");
    // A later shorter item is not tried once one does not fit.
    EXPECT_EQ(fit_term_list("alpha, longer item, b", 12), "alpha");
    // Characters, not bytes.
    EXPECT_EQ(fit_term_list("café, bébé, x", 10), "café, bébé");
}

TEST(WhisperPrompt, ContextTailFollowsTheFittedBase) {
    const std::string context = std::string(20, 'x') + " " + std::string(79, 'y');
    EXPECT_EQ(prompt_with_context("alpha, beta", context, 100, 80), "alpha, beta " + std::string(79, 'y'));
    EXPECT_EQ(prompt_with_context("alpha, beta", std::string(100, ' '), 100, 80), "alpha, beta");
    EXPECT_EQ(prompt_with_context(std::nullopt, "said before", 100, 80), "said before");
    EXPECT_EQ(prompt_with_context("alpha", std::nullopt, 3, 80), std::nullopt);
}

// A dictionary prompt of more tokens than the model takes reached the library whole: it logged
// an error on every take and kept the prompt's end, the least important terms.
TEST(WhisperPrompt, APromptIsCutToTheModelsTokensFromTheEndOfItsList) {
    // One token per word, as a stand-in vocabulary.
    const PromptTokenLimit five{5, [](std::string_view text) {
                                    std::size_t words = 0;
                                    bool in_word = false;
                                    for (const char c : text) {
                                        const bool letter = c != ' ' && c != ',';
                                        words += letter && !in_word;
                                        in_word = letter;
                                    }
                                    return words;
                                }};
    struct Case {
        std::string_view terms, tail;
        std::optional<std::string> prompt;
    } cases[] = {
        {"a, b, c", "", "a, b, c"},
        {"a,b , c d", "", "a,b , c d"},  // fits: as written
        {"a, b, c, d, e, f, g", "", "a, b, c, d, e"},
        {"a, b c, d e, f", "", "a, b c, d e"},
        {"a, b, c, d, e, f", "said before", "a, b, c said before"},
        {"a b c d e f", "", std::nullopt},  // one item longer than the model takes
        {"a b c d e f", "x", "x"},
        {"", "said before", "said before"},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_prompt_to_tokens(c.terms, c.tail, five), c.prompt) << c.terms << " | " << c.tail;
    }
    EXPECT_EQ(prompt_with_context("a, b, c, d, e, f", "one two three", 100, 80, &five), "a, b one two three");
}

TEST(WhisperPrompt, SmallModelsGetEditionTermsBeforeTheUsersOwn) {
    replace_edition_prompt_terms(std::string(BUILTIN_PROMPT_NAMES) + ", stent, catheter");
    const std::string names(BUILTIN_PROMPT_NAMES);
    // Large models get the dictionary text unchanged.
    EXPECT_EQ(build_engine_prompt(false, names + ", Dr Okafor", 300), names + ", Dr Okafor");
    // Exactly the names: the whole edition text.
    EXPECT_EQ(build_engine_prompt(true, names, 300), names + ", stent, catheter");
    // Not starting with the names: unchanged.
    EXPECT_EQ(build_engine_prompt(true, std::string("Okafor"), 300), "Okafor");
    // The user's terms are kept whole; the edition text is fitted in front of them.
    EXPECT_EQ(build_engine_prompt(true, names + ",, Dr Okafor", 300), fit_term_list(names + ", stent, catheter", 288) + ", Dr Okafor");
    EXPECT_EQ(build_engine_prompt(true, names + ", Dr Okafor", 5), "Dr Okafor");
    EXPECT_EQ(build_engine_prompt(true, std::nullopt, 300), std::nullopt);
    replace_edition_prompt_terms(std::nullopt);
    EXPECT_EQ(build_engine_prompt(true, names + ", Dr Okafor", 300), names + ", Dr Okafor");
}

TEST(WhisperDecodeLimits, TokenCapsAndEncoderContext) {
    EXPECT_EQ(quick_decode_token_cap(32000), 22);
    EXPECT_EQ(short_chunk_token_cap(79999), 76);
    EXPECT_EQ(capped_audio_ctx(16000), 256);
    EXPECT_EQ(capped_audio_ctx(29 * 16000), 1500);
    EXPECT_EQ(capped_audio_ctx(20 * 16000), 1088);
}

TEST(WhisperChunking, PlansOverlappingChunks) {
    EXPECT_EQ(plan_chunks(480000), (std::vector<SampleRange>{{0, 480000}}));
    EXPECT_EQ(plan_chunks(480001), (std::vector<SampleRange>{{0, 480000}, {400000, 480001}}));
    EXPECT_EQ(plan_chunks(880001), (std::vector<SampleRange>{{0, 480000}, {400000, 880000}, {800000, 880001}}));
    const ChunkPlan plan = make_chunk_plan({480000, 80001}, 20.0f);
    EXPECT_FLOAT_EQ(plan.units[1], 20.0f);  // a 5-second last chunk counts 20 units
    EXPECT_FLOAT_EQ(plan.total_units, 50.0f);
}

TEST(WhisperChunking, MergesChunkTextsAtTheirSeams) {
    struct Case {
        std::vector<std::string> texts;
        const char* expected;
    };
    const Case cases[] = {
        {{"we will review the results tomorrow morning", "review the results tomorrow morning with the team"},
         "we will review the results tomorrow morning with the team"},
        // Two words of overlap are never merged.
        {{"the scan was clear", "was clear and the patient left"}, "the scan was clear was clear and the patient left"},
        // Three words only when they are the very end and the very start.
        {{"she will call tomorrow", "will call tomorrow about the dose"}, "she will call tomorrow about the dose"},
        {{"she will call tomorrow again", "will call tomorrow about it"},
         "she will call tomorrow again will call tomorrow about it"},
        // The lower-case restart rule.
        {{"we will check the results tomorrow morning", "tomorrow we start the new dose"},
         "we will check the results tomorrow we start the new dose"},
        // The repeated-sentence rule.
        {{"The wound is healing. She feels", "She feels much better today"}, "The wound is healing. She feels much better today"},
        // A blank chunk contributes nothing and keeps its neighbours merging.
        {{"alpha beta gamma delta epsilon", "   ", "beta gamma delta epsilon zeta"}, "alpha beta gamma delta epsilon zeta"},
        {{"  first  text ", "second"}, "first text second"},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_chunk_texts(c.texts), c.expected) << c.texts.front();
}

TEST(ChunkProgressSink, ReportsStartAndCompletionRecords) {
    std::vector<ChunkProgress> seen;
    set_chunk_progress_receiver([&](const ChunkProgress& record) { seen.push_back(record); });
    ChunkPlan plan = make_chunk_plan({480000, 320000}, 20.0f);
    for (std::size_t k = 0; k < 2; ++k) {
        report_chunk_start(plan, k);
        report_chunk_progress(plan, k);
    }
    ChunkPlan single = make_chunk_plan({16000}, 20.0f);
    report_chunk_start(single, 0);
    report_chunk_progress(single, 0);
    clear_chunk_progress_sink();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (ChunkProgress{1, 2, 0, 30, 50}));
    EXPECT_EQ(seen[1], (ChunkProgress{2, 2, 30, 20, 50}));
    EXPECT_EQ(seen[2], (ChunkProgress{2, 2, 50, 0, 50}));

    std::vector<std::string> events;
    set_chunk_progress_sink([&](std::string_view name, const nlohmann::ordered_json& payload) {
        events.push_back(std::string(name) + " " + payload.dump());
    }, 0.1f, 0.8f);
    report_chunk_start(plan, 0);
    clear_chunk_progress_sink();
    clear_chunk_progress_sink();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("transcription-chunk {\"index\":1,\"count\":2,\"done_units\":50.0,", 0), 0u) << events[0];
}

}  // namespace
}  // namespace mt::services
