// The Whisper engine against a recording stand-in of the library's decode functions: which
// parameters each path sets, and how the engine walks chunks, retries, cancels and reads
// segments. The defaults come from the real library.
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "services/engines/chunk_progress.h"
#include "services/engines/decode_stop.h"
#include "services/engines/engine_links.h"
#include "services/engines/whisper_engine.h"
#include "services/engines/whisper_prompt.h"
#include "support/wait_limits.h"

namespace mt::services {
namespace {

using platform::whisper_full_params;

// One decode as the engine asked for it. The parameter struct holds bare char pointers that need
// only live for the call, so language and prompt are copied into strings of their own; tests read
// those, not the pointers kept in params.
struct RecordedCall {
    whisper_full_params params;
    std::string language;
    std::optional<std::string> prompt;
    int samples;
    const platform::whisper_state* state = nullptr;
};

struct FakeLibrary {
    std::vector<RecordedCall> calls;
    std::function<std::pair<int, std::vector<DecodedSegment>>(const RecordedCall&)> script;
    std::vector<DecodedSegment> current;
    bool multilingual = true;
    bool state_fails = false;
    std::vector<platform::whisper_context_params> loads;
    std::atomic<int> states_made{0};
    std::atomic<int> states_freed{0};
};
// The library table holds plain function pointers, whose lambdas cannot capture, so they reach the
// running test's fake through this global. It must be set before an engine loads and stay set
// until the engine is gone.
FakeLibrary* g_fake = nullptr;
// Only its address is used, as a context pointer that is not null.
int g_dummy_context;
// The index wraps at 16, so a comparison of state pointers means something only while a test makes
// fewer states than that.
std::array<int, 16> g_states;  // each state made has an address of its own

platform::WhisperFunctions fake_functions() {
    auto real = platform::whisper_library();
    EXPECT_TRUE(real.has_value()) << (real ? "" : real.error());
    // A copy of the table, so the replacements below leave the loaded library's own table alone.
    // Entries not replaced, such as whisper_full_default_params, still call the real library.
    platform::WhisperFunctions f = (*real)->functions;
    f.whisper_init_from_file_with_params_no_state = [](const char*, platform::whisper_context_params params) {
        g_fake->loads.push_back(params);
        return reinterpret_cast<platform::whisper_context*>(&g_dummy_context);
    };
    f.whisper_free = [](platform::whisper_context*) {};
    f.whisper_init_state = [](platform::whisper_context*) {
        // A refused state is not counted in states_made, so made and freed can still be compared
        // after a failure.
        if (g_fake->state_fails) return static_cast<platform::whisper_state*>(nullptr);
        return reinterpret_cast<platform::whisper_state*>(&g_states[g_fake->states_made++ % g_states.size()]);
    };
    f.whisper_free_state = [](platform::whisper_state*) { ++g_fake->states_freed; };
    f.whisper_is_multilingual = [](platform::whisper_context*) { return g_fake->multilingual ? 1 : 0; };
    f.whisper_model_n_audio_layer = [](platform::whisper_context*) { return 4; };
    // Half of this, 224 tokens, is the prompt limit the long-prompt test expects.
    f.whisper_n_text_ctx = [](platform::whisper_context*) { return 448; };
    // About four bytes a token, as an English vocabulary has them.
    f.whisper_tokenize = [](platform::whisper_context*, const char* text, platform::whisper_token*, int) {
        // Rounds up: 5 bytes give (5 + 3) / 4 = 2 tokens, and an empty text gives 0. The token
        // buffer and its size are ignored, so only the count is usable.
        return static_cast<int>((std::strlen(text) + 3) / 4);
    };
    // The order matters: the call is recorded before the script runs, so a script that blocks or
    // fails still leaves its record, and current is replaced only once the script has answered.
    f.whisper_full_with_state = [](platform::whisper_context*, platform::whisper_state* state, whisper_full_params p,
                                   const float*, int n) {
        // A null language becomes an empty string, because a std::string cannot be built from a
        // null pointer. A null prompt stays nullopt, which keeps "no prompt" apart from an empty
        // one.
        RecordedCall call{p, p.language ? p.language : "", std::nullopt, n, state};
        if (p.initial_prompt) call.prompt = p.initial_prompt;
        g_fake->calls.push_back(call);
        // Without a script a decode succeeds with no segments. The script gets the local record,
        // not the element in calls, so a decode on another thread that grows the vector does not
        // move it.
        auto [code, segments] = g_fake->script ? g_fake->script(call) : std::pair<int, std::vector<DecodedSegment>>{0, {}};
        g_fake->current = segments;
        return code;
    };
    f.whisper_full_n_segments_from_state = [](platform::whisper_state*) { return static_cast<int>(g_fake->current.size()); };
    // The pointer leads into current and is good only until the next decode replaces it.
    f.whisper_full_get_segment_text_from_state = [](platform::whisper_state*, int i) { return g_fake->current[i].text.c_str(); };
    // Times are in the library's units of 10 ms: a t0 of 100 comes out of the engine as 1000 ms.
    f.whisper_full_get_segment_t0_from_state = [](platform::whisper_state*, int i) { return g_fake->current[i].t0; };
    f.whisper_full_get_segment_t1_from_state = [](platform::whisper_state*, int i) { return g_fake->current[i].t1; };
    f.whisper_full_n_tokens_from_state = [](platform::whisper_state*, int i) { return g_fake->current[i].tokens; };
    f.whisper_full_get_segment_speaker_turn_next_from_state = [](platform::whisper_state*, int i) {
        return g_fake->current[i].speaker_turn_next;
    };
    return f;
}

// Gives each test a fresh fake and an engine loaded through it with default options. Tests steer
// the engine by setting script or the flags in fake_ and then read what was recorded.
class WhisperEngineFake : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake_;
        functions_ = fake_functions();
        // The path names a real model file even though the load function is faked, since the
        // engine checks the file itself before the library gets it.
        auto loaded = WhisperEngine::load(functions_, test::engine_fixture("whisper-tiny.bin").string(), {});
        ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
        engine_ = std::move(*loaded);
        // Loading runs a warm-up decode, which must not count as the test's own. Only calls is
        // cleared: loads and the state counters still include this load, so tests that use them
        // clear them or compare against a value read earlier.
        fake_.calls.clear();
    }
    void TearDown() override {
        // The engine goes first, while g_fake is still set, because its destruction calls the
        // fake's free functions. The links and the progress sink outlive a fixture, so they are
        // put back for the next test.
        engine_.reset();
        g_fake = nullptr;
        install_engine_links({});
        clear_chunk_progress_sink();
    }
    // The reference points into fake_.calls, so it ends with the next clear or decode. A test that
    // wants a record for longer copies it.
    const RecordedCall& only_call() {
        EXPECT_EQ(fake_.calls.size(), 1u);
        return fake_.calls.back();
    }

    FakeLibrary fake_;
    platform::WhisperFunctions functions_;
    std::unique_ptr<WhisperEngine> engine_;
};

// The fields a path may change from the library's defaults (everything named in the table).
std::set<std::string> changed_fields(const whisper_full_params& p, const whisper_full_params& d) {
    std::set<std::string> changed;
// Bytes are compared so that one macro serves flags, floats, enums and pointers alike. The name is
// stored as written, so a nested field appears as "greedy.best_of" and must be spelled that way in
// the table.
#define MT_FIELD(name) if (std::memcmp(&p.name, &d.name, sizeof(p.name)) != 0) changed.insert(#name);
    // Only listed fields are seen. n_threads, language, initial_prompt and the callbacks' user
    // data are not among them, so a change there goes unnoticed here and needs a check of its own.
    MT_FIELD(strategy) MT_FIELD(n_max_text_ctx) MT_FIELD(offset_ms) MT_FIELD(duration_ms) MT_FIELD(translate)
    MT_FIELD(no_context) MT_FIELD(no_timestamps) MT_FIELD(single_segment) MT_FIELD(print_special)
    MT_FIELD(print_progress) MT_FIELD(print_realtime) MT_FIELD(print_timestamps) MT_FIELD(token_timestamps)
    MT_FIELD(thold_pt) MT_FIELD(thold_ptsum) MT_FIELD(max_len) MT_FIELD(split_on_word) MT_FIELD(max_tokens)
    MT_FIELD(debug_mode) MT_FIELD(audio_ctx) MT_FIELD(tdrz_enable) MT_FIELD(suppress_regex) MT_FIELD(carry_initial_prompt)
    MT_FIELD(prompt_tokens) MT_FIELD(prompt_n_tokens) MT_FIELD(detect_language) MT_FIELD(suppress_blank)
    MT_FIELD(suppress_nst) MT_FIELD(temperature) MT_FIELD(max_initial_ts) MT_FIELD(length_penalty)
    MT_FIELD(temperature_inc) MT_FIELD(entropy_thold) MT_FIELD(logprob_thold) MT_FIELD(no_speech_thold)
    MT_FIELD(greedy.best_of) MT_FIELD(beam_search.beam_size) MT_FIELD(beam_search.patience)
    MT_FIELD(new_segment_callback) MT_FIELD(progress_callback) MT_FIELD(encoder_begin_callback)
    MT_FIELD(abort_callback) MT_FIELD(logits_filter_callback) MT_FIELD(grammar_rules) MT_FIELD(vad)
    MT_FIELD(vad_model_path)
#undef MT_FIELD
    return changed;
}

TEST_F(WhisperEngineFake, EachPathSetsExactlyItsFields) {
    // The upper bound for all paths together: a path may leave any of these at the default, but a
    // change outside the set fails. The exact value for each path is in the cases below.
    const std::set<std::string> table_fields = {
        "no_timestamps", "single_segment", "print_progress", "print_timestamps", "print_special", "print_realtime",
        "max_len", "split_on_word", "max_tokens", "audio_ctx", "tdrz_enable", "suppress_nst", "temperature_inc",
        "greedy.best_of", "beam_search.beam_size", "beam_search.patience"};
    // At 16000 samples a second. Two lengths are needed because transcribe_long treats a short
    // final chunk differently: two seconds get a cap of 40 tokens and no temperature steps, five
    // seconds get neither limit.
    const std::vector<float> two_seconds(32000, 0.1f), five_seconds(80000, 0.1f);
    // Filled by position, and three bools stand side by side, so a swapped pair still compiles.
    // Keep the order of the rows and the fields the same.
    struct PathCase {
        const char* name;
        std::function<void()> run;
        platform::whisper_sampling_strategy strategy;
        bool single_segment, no_timestamps, tdrz;
        int max_tokens, audio_ctx;
        float temperature_inc;
        int max_len;
    };
    const PathCase cases[] = {
        {"A quick", [&] { (void)engine_->transcribe_quick(two_seconds); }, platform::WHISPER_SAMPLING_GREEDY, true, true, false, 0, 0, 0.2f, 0},
        {"A capped", [&] { (void)engine_->transcribe_capped(two_seconds); }, platform::WHISPER_SAMPLING_GREEDY, true, true, false, 22, 256, 0.0f, 0},
        {"B", [&] { (void)engine_->transcribe(two_seconds); }, platform::WHISPER_SAMPLING_GREEDY, false, true, false, 0, 0, 0.2f, 0},
        {"C", [&] { (void)engine_->transcribe_with_context(two_seconds, "earlier words"); }, platform::WHISPER_SAMPLING_GREEDY, false, true, false, 0, 0, 0.2f, 0},
        {"D", [&] { (void)engine_->transcribe_with_short_context(two_seconds, "earlier words"); }, platform::WHISPER_SAMPLING_GREEDY, true, true, false, 0, 0, 0.2f, 0},
        {"E", [&] { (void)engine_->transcribe_segments(two_seconds); }, platform::WHISPER_SAMPLING_BEAM_SEARCH, false, false, true, 0, 0, 0.2f, 0},
        {"F", [&] { (void)engine_->speaker_turns(two_seconds); }, platform::WHISPER_SAMPLING_BEAM_SEARCH, false, false, true, 0, 0, 0.2f, 0},
        {"G short", [&] { (void)engine_->transcribe_long(two_seconds); }, platform::WHISPER_SAMPLING_BEAM_SEARCH, false, false, false, 40, 0, 0.0f, 0},
        {"G", [&] { (void)engine_->transcribe_long(five_seconds); }, platform::WHISPER_SAMPLING_BEAM_SEARCH, false, false, false, 0, 0, 0.2f, 0},
        {"H", [&] { (void)engine_->transcribe_timestamped(two_seconds); }, platform::WHISPER_SAMPLING_BEAM_SEARCH, false, false, false, 0, 0, 0.2f, 90},
    };
    for (const auto& c : cases) {
        fake_.calls.clear();
        c.run();
        // One decode each, also for "G short": the fake's answer of code 0 with no segments does
        // not trigger the uncapped retry.
        ASSERT_EQ(fake_.calls.size(), 1u) << c.name;
        const whisper_full_params& p = fake_.calls[0].params;
        // The defaults are taken for the strategy the case expects, so a path that picked the
        // other one shows up as a changed "strategy" field, which is not in the table.
        const whisper_full_params defaults = functions_.whisper_full_default_params(c.strategy);
        for (const auto& field : changed_fields(p, defaults)) {
            EXPECT_TRUE(table_fields.contains(field)) << c.name << " changed " << field;
        }
        EXPECT_EQ(p.strategy, c.strategy) << c.name;
        if (c.strategy == platform::WHISPER_SAMPLING_GREEDY) {
            EXPECT_EQ(p.greedy.best_of, 1) << c.name;
        } else {
            EXPECT_EQ(p.beam_search.beam_size, 5) << c.name;
            EXPECT_EQ(p.beam_search.patience, 1.0f) << c.name;
        }
        EXPECT_EQ(p.single_segment, c.single_segment) << c.name;
        EXPECT_EQ(p.no_timestamps, c.no_timestamps) << c.name;
        EXPECT_EQ(p.tdrz_enable, c.tdrz) << c.name;
        EXPECT_EQ(p.max_tokens, c.max_tokens) << c.name;
        EXPECT_EQ(p.audio_ctx, c.audio_ctx) << c.name;
        EXPECT_FLOAT_EQ(p.temperature_inc, c.temperature_inc) << c.name;
        EXPECT_EQ(p.max_len, c.max_len) << c.name;
        // Splitting on words goes together with a length limit: only "H", with 90, turns it on.
        EXPECT_EQ(p.split_on_word, c.max_len != 0) << c.name;
        EXPECT_TRUE(p.suppress_blank && p.suppress_nst && !p.print_progress && !p.print_timestamps) << c.name;
        // These four are outside the table, so a path that changed them has failed already. The
        // literal values also pin the library's own defaults, which the comparison above would
        // follow silently if they moved.
        EXPECT_EQ(p.temperature, 0.0f);
        EXPECT_FLOAT_EQ(p.entropy_thold, 2.4f);
        EXPECT_EQ(p.logprob_thold, -1.0f);
        EXPECT_FLOAT_EQ(p.no_speech_thold, 0.6f);
        // Checked by hand because changed_fields does not look at n_threads.
        EXPECT_EQ(p.n_threads, decode_thread_count());
        // No stop signal and no import worker is set up here, so no path may install the hook.
        EXPECT_EQ(p.abort_callback, nullptr) << c.name;
    }
}

// The library takes half its text context of a prompt, and it got the whole dictionary text.
TEST_F(WhisperEngineFake, ALongPromptReachesTheLibraryCutToWhatTheModelTakes) {
    std::string terms;
    // Builds "0-term, 1-term, ..." up to at least 3400 bytes, about 850 tokens by the fake's count
    // and far above the limit of 224.
    for (int i = 0; terms.size() < 3400; ++i) terms += (terms.empty() ? "" : ", ") + std::to_string(i) + "-term";
    engine_->set_prompt_terms(terms);
    (void)engine_->transcribe_quick(std::vector<float>(16000, 0.1f));
    const auto prompt = only_call().prompt.value_or("");
    // 224 tokens are at most 896 bytes by the fake's count. The lower bound asks for at least 801,
    // so a cut that throws away much more than needed fails, as does a missing prompt, which
    // counts as 0.
    EXPECT_LE((prompt.size() + 3) / 4, 224u);
    EXPECT_GT((prompt.size() + 3) / 4, 200u);
    // The comma after the prompt shows two things: the front of the list is kept, and the cut
    // falls between two terms, not inside one.
    EXPECT_TRUE(terms.starts_with(prompt + ",")) << prompt;
}

TEST_F(WhisperEngineFake, LanguageAndPromptRules) {
    const std::vector<float> audio(16000, 0.1f);
    const std::string names(BUILTIN_PROMPT_NAMES);
    engine_->set_prompt_terms(names + ", Dr Okafor");
    // A language of blanks counts as none, so the library is told to detect it.
    engine_->set_language("  ");
    (void)engine_->transcribe_quick(audio);
    EXPECT_EQ(only_call().language, "auto");
    EXPECT_EQ(only_call().prompt, names + ", Dr Okafor");
    fake_.calls.clear();
    engine_->set_language("de");
    (void)engine_->transcribe_with_context(audio, std::string(90, 'x') + " final words");
    EXPECT_EQ(only_call().language, "de");
    // Only the last 80 characters of the context are used: " final words" takes 12, which leaves
    // 68 of the 90 x's. The tail follows the terms after a single space.
    EXPECT_EQ(only_call().prompt, names + ", Dr Okafor " + std::string(68, 'x') + " final words");
    fake_.calls.clear();
    (void)engine_->speaker_turns(audio);
    // speaker_turns ignores both settings: "de" and the terms are still set, yet the call has
    // English and no prompt.
    EXPECT_EQ(only_call().language, "en");
    EXPECT_EQ(only_call().prompt, std::nullopt);
    // The count covers the terms alone; the context tail sent with the earlier decode is not in
    // it.
    EXPECT_EQ(engine_->prompt_char_count(), names.size() + std::string(", Dr Okafor").size());
    engine_->set_prompt_terms(std::nullopt);
    EXPECT_EQ(engine_->prompt_char_count(), 0u);

    // Set ahead of the load, so the second engine sees an English-only model from the start. Such
    // a model gets "en" whatever language was asked for.
    fake_.multilingual = false;
    auto english = WhisperEngine::load(functions_, test::engine_fixture("whisper-tiny-en.bin").string(), {});
    ASSERT_TRUE(english.has_value());
    // Drops the second engine's warm-up decode, as SetUp does for the first.
    fake_.calls.clear();
    (*english)->set_language("fr");
    (void)(*english)->transcribe(audio);
    EXPECT_EQ(only_call().language, "en");
}

TEST_F(WhisperEngineFake, ShortFinalChunkRetriesWithoutItsCap) {
    const std::vector<float> two_seconds(32000, 0.1f);
    fake_.script = [](const RecordedCall& call) {
        // The script tells the two attempts apart by their cap. This segment's 40 tokens use up
        // the whole cap for a short chunk, the sign of a decode that was cut off or went round in
        // a loop.
        if (call.params.max_tokens != 0) return std::pair<int, std::vector<DecodedSegment>>{0, {{" loop loop", 0, 100, 40, false}}};
        return std::pair<int, std::vector<DecodedSegment>>{0, {{" The wound is clean.", 0, 100, 5, false}}};
    };
    auto text = engine_->transcribe_long(two_seconds);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "The wound is clean.");
    ASSERT_EQ(fake_.calls.size(), 2u);
    EXPECT_EQ(fake_.calls[1].params.max_tokens, 0);
    // The retry lifts only the token cap; the temperature steps stay off, unlike in the normal
    // path for longer audio.
    EXPECT_EQ(fake_.calls[1].params.temperature_inc, 0.0f);

    fake_.calls.clear();
    fake_.script = [](const RecordedCall& call) {
        // Different codes show whose failure is reported: the retry's -4, not the first attempt's
        // -3. There is no third attempt.
        return std::pair<int, std::vector<DecodedSegment>>{call.params.max_tokens != 0 ? -3 : -4, {}};
    };
    EXPECT_EQ(engine_->transcribe_long(two_seconds).error(), "Transcription failed: whisper_full_with_state failed with code -4");
    EXPECT_EQ(fake_.calls.size(), 2u);
}

TEST_F(WhisperEngineFake, ProgressPassWalksChunksAndMergesThem) {
    // 62.5 seconds, which the engine walks in three chunks.
    const std::vector<float> audio(1000000, 0.1f);
    int chunk = 0;
    fake_.script = [&](const RecordedCall&) {
        // Neighbouring texts share words, as overlapping audio would give: "the long recording"
        // ends the first and begins the second, "continues here" joins the second and third. The
        // merged text must have each shared run once.
        static const char* texts[] = {" first part of the long recording", " the long recording continues here",
                                      " continues here and ends"};
        return std::pair<int, std::vector<DecodedSegment>>{0, {{texts[chunk++ % 3], 0, 2500, 8, false}}};
    };
    std::vector<std::pair<float, std::optional<std::string>>> reports;
    std::vector<ChunkProgress> records;
    set_chunk_progress_receiver([&](const ChunkProgress& record) { records.push_back(record); });
    auto text = engine_->transcribe_with_progress(audio, [&](float fraction, std::optional<std::string_view> message) {
        // The message is a view, so it is copied before the callback returns.
        reports.emplace_back(fraction, message ? std::optional<std::string>(*message) : std::nullopt);
    });
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "first part of the long recording continues here and ends");
    ASSERT_EQ(reports.size(), 4u);
    // A chunk reports its middle as it starts: (0 + 0.5) / 3 for the first, (2 + 0.5) / 3 for the
    // third. The fourth report is the end, at 1.0 and without a message.
    EXPECT_FLOAT_EQ(reports[0].first, 0.5f / 3);
    EXPECT_EQ(reports[0].second, "Processing chunk 1/3...");
    EXPECT_FLOAT_EQ(reports[2].first, 2.5f / 3);
    EXPECT_EQ(reports[3], (std::pair<float, std::optional<std::string>>{1.0f, std::nullopt}));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records.back(), (ChunkProgress{3, 3, 80, 0, 80}));  // 30 + 30 + 20 units
    // Each chunk after the first carries the previous chunk's text as its context tail.
    ASSERT_EQ(fake_.calls.size(), 3u);
    // The text is 32 characters long, so the 80-character tail holds all of it, and with no terms
    // set it is the whole prompt.
    EXPECT_EQ(fake_.calls[1].prompt, "first part of the long recording");
}

TEST_F(WhisperEngineFake, ImportCancelStopsOnlyTheImportThread) {
    // Static so that the lambdas below can read them without a capture. They outlive the test,
    // which is why its last line puts both back.
    static bool import_thread = false, cancel = false;
    EngineLinks links;
    links.this_thread_is_import_worker = [] { return import_thread; };
    links.import_cancel_requested = [] { return cancel; };
    install_engine_links(links);
    const std::vector<float> audio(900000, 0.1f);
    int decodes = 0;
    std::vector<bool> abortable;
    fake_.script = [&](const RecordedCall& call) {
        abortable.push_back(call.params.abort_callback != nullptr);
        // The cancel is raised during the first chunk's decode, so a path that looks at it stops
        // before the second of the three chunks.
        if (++decodes == 1) cancel = true;
        return std::pair<int, std::vector<DecodedSegment>>{0, {{" words", 0, 100, 1, false}}};
    };
    // The cancel is raised in this run too, but the thread is not the import worker, so all three
    // chunks are decoded.
    import_thread = false;
    EXPECT_TRUE(engine_->transcribe_with_progress(audio, [](float, std::optional<std::string_view>) {}).has_value());
    EXPECT_EQ(decodes, 3);
    import_thread = true;
    cancel = false;
    decodes = 0;
    EXPECT_EQ(engine_->transcribe_with_progress(audio, [](float, std::optional<std::string_view>) {}).error(),
              "Transcription failed: Import cancelled.");
    EXPECT_EQ(decodes, 1);
    // Only the import thread's progress pass can be stopped inside a decode.
    EXPECT_EQ(abortable, (std::vector<bool>{false, false, false, true}));
    // transcribe_long never checks.
    decodes = 0;
    // The cancel is still set from the run before and the thread still counts as the import
    // worker, yet all three chunks are decoded.
    EXPECT_TRUE(engine_->transcribe_long(audio).has_value());
    EXPECT_EQ(decodes, 3);
    import_thread = cancel = false;
}

// A preview decode that the take's stop did not reach ran to its end while the finishing run
// waited for the engine.
TEST_F(WhisperEngineFake, ADecodeStopSignalEndsTheDecodeFromInsideTheLibrary) {
    const std::vector<float> audio(32000, 0.1f);
    std::atomic<bool> stop{false};
    std::vector<bool> answers;  // the abort hook's answers, before and after the stop
    // Plays a library that asks its abort hook twice within one decode, with the stop raised in
    // between. It returns -6 when the last answer says to end.
    fake_.script = [&](const RecordedCall& call) {
        const auto hook = call.params.abort_callback;
        if (hook == nullptr) return std::pair<int, std::vector<DecodedSegment>>{0, {{" words", 0, 100, 1, false}}};
        answers.push_back(hook(call.params.abort_callback_user_data));
        stop = true;
        answers.push_back(hook(call.params.abort_callback_user_data));
        return std::pair<int, std::vector<DecodedSegment>>{answers.back() ? -6 : 0, {}};
    };
    EXPECT_EQ(engine_->transcribe_capped(audio), "words");  // no signal, no hook
    {
        // Makes stop the signal for decodes on this thread until the block ends.
        const DecodeStopScope scope(stop);
        // The caller gets the stop message, not the library's code -6.
        EXPECT_EQ(engine_->transcribe_capped(audio).error(), "Transcription failed: The decode was stopped.");
        EXPECT_EQ(answers, (std::vector<bool>{false, true}));
        fake_.calls.clear();
        // Once the signal is set no decode starts.
        EXPECT_EQ(engine_->transcribe_with_context(audio, std::nullopt).error(),
                  "Transcription failed: The decode was stopped.");
        EXPECT_TRUE(fake_.calls.empty());
    }
    // stop is still true here; what lets the next decode run is that the scope has taken the
    // signal away.
    EXPECT_EQ(decode_stop_signal(), nullptr);
    EXPECT_EQ(engine_->transcribe_capped(audio), "words");
}

// The live preview decoded on the main engine, which it held until the library looked at the
// stop, after a whole encoder pass: the finishing run waited for that pass.
TEST_F(WhisperEngineFake, APreviewEngineDecodesBesideTheMainEngineOnOneKeptState) {
    using Script = std::pair<int, std::vector<DecodedSegment>>;
    const std::vector<float> audio(32000, 0.1f);
    engine_->set_language("de");
    auto preview = engine_->preview_engine();
    ASSERT_NE(preview, nullptr);
    // A preview engine does not hand out a further one.
    EXPECT_EQ(preview->preview_engine(), nullptr);
    engine_->set_language("fr");  // the preview keeps the language it was made with

    // The preview's first decode is an encoder pass that looks at the stop only when it ends,
    // and it ends once the main engine's decode has run.
    std::promise<void> in_pass;
    std::promise<void> main_done;
    // The hook tells the two engines apart: only the preview's thread has a stop signal, so the
    // main engine's decode passes straight through. first is cleared before in_pass is set, and
    // the main decode begins only after that, so the two threads do not touch it at once.
    fake_.script = [&, first = true](const RecordedCall& call) mutable -> Script {
        const auto hook = call.params.abort_callback;
        if (hook == nullptr || !first) return {0, {{" words", 0, 100, 1, false}}};
        first = false;
        in_pass.set_value();
        // If the main engine did wait for the preview, neither could go on. The time limit turns
        // that into a failed test, not a hang.
        EXPECT_EQ(main_done.get_future().wait_for(
            mt::testing::kEventLimit), std::future_status::ready)
            << "the main engine's decode waited for the preview's";
        // stop was raised before main_done was set, so the hook answers true and the decode ends
        // as stopped.
        return {hook(call.params.abort_callback_user_data) ? -6 : 0, {}};
    };
    std::atomic<bool> stop{false};
    EngineResult<std::string> stopped;
    std::thread preview_thread([&] {
        const DecodeStopScope scope(stop);
        stopped = preview->transcribe_capped(audio);
    });
    ASSERT_EQ(in_pass.get_future().wait_for(mt::testing::kEventLimit), std::future_status::ready);
    // Raised while the preview is inside its pass, so the main decode below runs beside a decode
    // that is stopped but has not ended.
    stop = true;
    EXPECT_EQ(engine_->transcribe_long(audio), "words");
    main_done.set_value();
    // stopped is written by the other thread and may be read only after this join.
    preview_thread.join();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "Transcription failed: The decode was stopped.");

    ASSERT_EQ(fake_.calls.size(), 2u);
    // A copy, because a later decode appends to calls and may move its elements.
    const RecordedCall preview_call = fake_.calls[0];
    EXPECT_EQ(preview_call.language, "de");
    EXPECT_EQ(fake_.calls[1].language, "fr");
    EXPECT_NE(fake_.calls[1].state, preview_call.state);
    // Every later preview engine decodes on the same state; the main engine's states are fresh.
    const int made = fake_.states_made;
    // This preview engine is a new one and lives only for this line, yet it finds the same state
    // again and makes no other.
    EXPECT_EQ(engine_->preview_engine()->transcribe_capped(audio), "words");
    EXPECT_EQ(fake_.calls.back().state, preview_call.state);
    EXPECT_EQ(fake_.states_made, made);
    // All states made so far, the warm-up's included, are freed but one: the state kept for
    // previews.
    EXPECT_EQ(fake_.states_freed, made - 1);
    // The kept state goes with the engine (a reload replaces it) once its previews are done.
    preview.reset();
    EXPECT_EQ(fake_.states_freed, made - 1);
    engine_.reset();
    EXPECT_EQ(fake_.states_freed, made);
}

// Decodes at once on a graphics card are not proven safe: the preview holds the engine there.
TEST_F(WhisperEngineFake, AnEngineOnAGraphicsCardHasNoPreviewEngine) {
    auto on_card = WhisperEngine::load(functions_, test::engine_fixture("whisper-tiny.bin").string(),
                                       {.device_label = "gpu", .backend_label = "whisper-vulkan", .use_gpu = true});
    ASSERT_TRUE(on_card.has_value());
    EXPECT_EQ((*on_card)->preview_engine(), nullptr);
}

// Flash attention ended the beam-search decode inside the driver of Mesa's software device: a
// model loads with it only on a card where it was proven, never on the processor.
TEST_F(WhisperEngineFake, FlashAttentionOnlyOnTheCardWhereItWasProven) {
    struct Case {
        bool use_gpu;
        bool proven;
        bool flash_attn;
    };
    // Flash attention needs both the card and the proof; either one alone leaves it off. The
    // device number is passed on unchanged even when the card is not used.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        // Also drops SetUp's own load on the first round, so that loads[0] is the load under test.
        fake_.loads.clear();
        auto engine = WhisperEngine::load(functions_, test::engine_fixture("whisper-tiny.bin").string(),
                                          {.device_label = "gpu", .backend_label = "whisper-vulkan", .gpu_device = 2,
                                           .use_gpu = c.use_gpu, .flash_attention = c.proven});
        ASSERT_TRUE(engine.has_value());
        ASSERT_EQ(fake_.loads.size(), 1u);
        EXPECT_EQ(fake_.loads[0].use_gpu, c.use_gpu);
        EXPECT_EQ(fake_.loads[0].gpu_device, 2);
        EXPECT_EQ(fake_.loads[0].flash_attn, c.flash_attn) << c.use_gpu << c.proven;
    }
}

// Each decode on the card is guarded; a decode the card fails is done again on the processor,
// where the model then stays, and the guard hears the card's fault. A decode the caller stopped
// is no fault of the card.
TEST_F(WhisperEngineFake, ACardThatFailsADecodeHandsTheModelToTheProcessor) {
    // The guard's calls in order: "arm" before a decode, then "disarm" or the fault after it.
    std::vector<std::string> guard;
    CardDecodeGuard decode_guard{[&] { guard.push_back("arm"); },
                                 [&](const std::optional<std::string>& fault) {
                                     guard.push_back(fault ? "fault: " + *fault : "disarm");
                                 }};
    bool card_fails = false;
    std::atomic<bool> stop{false};
    bool stop_inside = false;  // the caller stops the decode while it runs
    fake_.script = [&](const RecordedCall& call) {
        // The last load tells where the model lives now, so the same script answers for the card
        // before the fallback and for the processor after it.
        const bool on_card = fake_.loads.back().use_gpu;
        if (stop_inside) {
            stop = true;
            // Called without a null check, so stop_inside may be set only while a DecodeStopScope
            // is active; without one the hook is null.
            if (call.params.abort_callback(call.params.abort_callback_user_data)) {
                return std::pair<int, std::vector<DecodedSegment>>{-6, {}};
            }
        }
        if (on_card && card_fails) return std::pair<int, std::vector<DecodedSegment>>{-3, {}};
        return std::pair<int, std::vector<DecodedSegment>>{0, {{on_card ? " card" : " processor", 0, 100, 1, false}}};
    };
    fake_.loads.clear();
    auto loaded = WhisperEngine::load(functions_, test::engine_fixture("whisper-tiny.bin").string(),
                                      {.device_label = "vulkan:Card", .backend_label = "whisper-vulkan-legacy",
                                       .gpu_device = 1, .use_gpu = true, .flash_attention = true,
                                       .driver = "Mesa 24.2.8", .decode_guard = decode_guard});
    ASSERT_TRUE(loaded.has_value());
    auto& engine = **loaded;
    EXPECT_TRUE(guard.empty());  // the load's warm-up is the load guard's
    const std::vector<float> audio(32000, 0.1f);

    EXPECT_EQ(engine.transcribe_long(audio), "card");
    EXPECT_EQ(guard, (std::vector<std::string>{"arm", "disarm"}));

    {
        const DecodeStopScope scope(stop);
        guard.clear();
        stop_inside = true;
        EXPECT_EQ(engine.transcribe_capped(audio).error(), "Transcription failed: The decode was stopped.");
        stop_inside = false;
        // The stopped decode came back with -6, but the guard is disarmed without a fault and the
        // model stays on the card with no second load.
        EXPECT_EQ(guard, (std::vector<std::string>{"arm", "disarm"}));
        EXPECT_TRUE(engine.runs_on_graphics_card());
        EXPECT_EQ(fake_.loads.size(), 1u);
    }

    guard.clear();
    card_fails = true;
    EXPECT_EQ(engine.transcribe_long(audio), "processor");
    // One arm and one fault: after the card's -3 the work moves straight to the processor, without
    // first trying the short chunk's uncapped retry on the card.
    EXPECT_EQ(guard, (std::vector<std::string>{"arm", "fault: whisper_full_with_state failed with code -3"}));
    ASSERT_EQ(fake_.loads.size(), 2u);
    EXPECT_FALSE(fake_.loads[1].use_gpu);
    // The options still allowed flash attention for the card; the reload on the processor must
    // drop it.
    EXPECT_FALSE(fake_.loads[1].flash_attn);
    EXPECT_FALSE(engine.runs_on_graphics_card());
    EXPECT_EQ(engine.device_label(), "cpu");
    EXPECT_EQ(engine.card_driver(), std::nullopt);
    // The fallback leaves no state behind. No preview engine was made in this test, so there is no
    // kept state to allow for.
    EXPECT_EQ(fake_.states_made.load(), fake_.states_freed.load());

    // From then on the processor decodes, unguarded.
    guard.clear();
    EXPECT_EQ(engine.transcribe_quick(audio), "processor");
    EXPECT_TRUE(guard.empty());
    EXPECT_EQ(fake_.loads.size(), 2u);
}

TEST(DecodeThreads, FollowThePhysicalCoresWithinTheUsableProcessors) {
    struct Case {
        std::optional<std::size_t> physical;
        std::size_t usable;
        int threads;
    };
    // The count is the physical cores, held to the usable processors and to 8, and at least 1: 16
    // cores with 32 usable give 8, and 8 cores with 2 usable give 2. Unknown cores fall back to
    // the usable count. A usable count of 0 sets no limit, so 6 cores stay 6, while 0 cores are
    // taken as given and raised to 1.
    for (const Case& c : {Case{4, 8, 4}, Case{8, 8, 8}, Case{16, 32, 8}, Case{8, 2, 2}, Case{std::nullopt, 6, 6},
                          Case{std::nullopt, 0, 1}, Case{0, 4, 1}, Case{6, 0, 6}}) {
        EXPECT_EQ(decode_thread_count(c.physical, c.usable), c.threads)
            << c.physical.value_or(0) << " cores, " << c.usable << " usable";
    }
}

TEST_F(WhisperEngineFake, TimestampedChunksDropTheirOverlap) {
    // One sample over 90 seconds. Chunks start 25 seconds apart, so the fourth begins at 75.
    const std::vector<float> audio(1440001, 0.1f);
    int chunk = 0;
    fake_.script = [&](const RecordedCall&) {
        if (chunk++ == 0) return std::pair<int, std::vector<DecodedSegment>>{0, {{" opening words", 100, 900, 2, false}}};
        // In a later chunk the first segment repeats audio the chunk before already covered and is
        // dropped. The last one starts and ends at 800, so it has no length and is dropped too,
        // leaving one segment a chunk.
        return std::pair<int, std::vector<DecodedSegment>>{
            0, {{" inside the overlap", 0, 300, 3, false}, {" kept across", 400, 700, 2, false}, {" empty", 800, 800, 1, false}}};
    };
    auto segments = engine_->transcribe_timestamped(audio);
    ASSERT_TRUE(segments.has_value());
    ASSERT_EQ(segments->size(), 4u);  // four chunks, each keeping one segment
    EXPECT_EQ((*segments)[0], (TimedSegment{"opening words", 1000, 9000}));
    // Times within a chunk are moved by the chunk's start: 400 units are 4000 ms, plus 25000 for
    // the second chunk.
    EXPECT_EQ((*segments)[1], (TimedSegment{"kept across", 25000 + 4000, 25000 + 7000}));
    EXPECT_EQ(fake_.calls[1].prompt, "opening words");
}

TEST_F(WhisperEngineFake, SpeakerTurnMarksSwitchSpeakers) {
    // A mark on a segment means that the next one is another speaker. The blank segment has no
    // words, but its mark must still count, or "Good." would stay with speaker 2.
    fake_.script = [](const RecordedCall&) {
        return std::pair<int, std::vector<DecodedSegment>>{
            0, {{" How are you?", 0, 100, 3, true}, {" Fine.", 100, 200, 1, false}, {" Thanks.", 200, 300, 1, false},
                {"  ", 300, 350, 0, true}, {" Good.", 350, 400, 1, false}}};
    };
    const std::vector<float> audio(64000, 0.1f);
    auto segments = engine_->transcribe_segments(audio);
    ASSERT_TRUE(segments.has_value());
    // Segments in a row by one speaker are joined with a space, and the numbers go back and forth
    // between 1 and 2.
    EXPECT_EQ(segments->segments, (std::vector<TurnSegment>{{"How are you?", 1}, {"Fine. Thanks.", 2}, {"Good.", 1}}));
    EXPECT_EQ(segments->text, "How are you? Fine. Thanks. Good.");
    auto turns = engine_->speaker_turns(audio);
    ASSERT_TRUE(turns.has_value());
    // The second turn runs from the start of "Fine." to the end of "Thanks.". The blank segment's
    // time, 3000 to 3500 ms, belongs to no turn.
    EXPECT_EQ(*turns, (std::vector<SpeakerTurn>{{0, 1000, 1}, {1000, 3000, 2}, {3500, 4000, 1}}));
}

TEST_F(WhisperEngineFake, FailuresAndEmptyAudio) {
    // Empty audio is a success with an empty result, and no decode reaches the library.
    EXPECT_EQ(engine_->transcribe(std::vector<float>{}).value(), "");
    EXPECT_TRUE(engine_->speaker_turns(std::vector<float>{}).value().empty());
    EXPECT_TRUE(fake_.calls.empty());
    const std::vector<float> audio(16000, 0.1f);
    // The engine makes a state for this decode, so a failure set after the load still shows. It is
    // reported with its own message, since there is no decode code to give.
    fake_.state_fails = true;
    EXPECT_EQ(engine_->transcribe(audio).error(), "Transcription failed: failed to initialize whisper state");
    fake_.state_fails = false;
    fake_.script = [](const RecordedCall&) { return std::pair<int, std::vector<DecodedSegment>>{-1, {}}; };
    EXPECT_EQ(engine_->transcribe_quick(audio).error(), "Transcription failed: whisper_full_with_state failed with code -1");
    EXPECT_EQ(engine_->name(), "whisper");
    EXPECT_EQ(engine_->model_name(), "whisper-cpu-legacy");
}

}  // namespace
}  // namespace mt::services
