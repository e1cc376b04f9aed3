// The clean-up pipeline over dictations of 60, 300 and 3,000 words with the real embedded
// word lists, and the one-time cost of loading those lists.

#include <benchmark/benchmark.h>

#include "services/cleanup/pipeline.h"
#include "services/shortcuts/spoken_shortcuts.h"
#include "services/text/word_lists.h"

namespace {

using namespace mt::services;

// Sixty dictated words with spoken marks, a filler, a self-correction and a spelled name.
constexpr std::string_view kParagraph =
    "um so the patient came in today comma she reports the pain started last week period "
    "give 5 mg no wait 10 mg of the medicine twice a day period new line "
    "spell S M I T H will review the colour of the rash tomorrow period the grace period "
    "ends in March period thanks comma new line see you soon period ";

// Repeats the paragraph word by word and stops in the middle when the count is reached. One pass
// holds 62 words, so 60 ends at "see you", and 300 takes four full passes (248 words) and 52 words
// of a fifth. Each word is followed by a space, the last one too; a count of 0 gives an empty
// text.
std::string dictation(std::size_t words) {
    std::string text;
    std::size_t count = 0;
    while (count < words) {
        {
            const auto piece = kParagraph;
            std::size_t start = 0;
            while (start < piece.size() && count < words) {
                auto end = piece.find(' ', start);
                // Lets a paragraph without a closing space keep its last word; start then lands
                // past the end and the inner loop stops.
                if (end == std::string_view::npos) end = piece.size();
                text.append(piece.substr(start, end - start));
                text.push_back(' ');
                ++count;
                start = end + 1;
            }
        }
    }
    return text;
}

// Answers from fixed rows in memory, so the pipeline's time contains no database work and no call
// fails. Both term queries return the same two terms.
class BenchStore final : public cleanup::CleanupStore {
public:
    std::expected<std::vector<cleanup::DictionaryTermRow>, std::string> list_active_dictionary_terms() override {
        return terms();
    }
    std::expected<std::vector<cleanup::DictionaryTermRow>, std::string> load_active_dictionary_terms() override {
        return terms();
    }
    std::expected<std::vector<cleanup::ExpanderSnippetRow>, std::string> list_enabled_expander_snippets() override {
        // Neither "mysig" nor "signature" occurs in kParagraph, so the dictated text gives this
        // snippet nothing to expand.
        return std::vector<cleanup::ExpanderSnippetRow>{{"mysig", "Best regards, Dr. Kim", false, "signature"}};
    }
    std::expected<std::vector<std::string>, std::string> spoken_names_in_use() override {
        return std::vector<std::string>{};
    }

private:
    static std::vector<cleanup::DictionaryTermRow> terms() {
        return {{"user-1", "Metoprolol", {}, "drug", true, false},
                {"user-2", "Blue Cross", {}, "payer", false, false}};
    }
};

// Only the sizes go to DoNotOptimize, so no list is copied. The counters are read after the loop
// and stay outside the measured time.
void BM_LoadEmbeddedWordLists(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::load_english_words().size());
        benchmark::DoNotOptimize(text::load_first_names().size());
        benchmark::DoNotOptimize(text::load_drug_names().size());
    }
    state.counters["english_words"] = static_cast<double>(text::load_english_words().size());
    state.counters["drug_names"] = static_cast<double>(text::load_drug_names().size());
    state.counters["first_names"] = static_cast<double>(text::load_first_names().size());
}
// Registered first and run once: it measures the parse on first use.
BENCHMARK(BM_LoadEmbeddedWordLists)->Iterations(1)->Unit(benchmark::kMillisecond);

// The lists were loaded by the benchmark registered above, so in a full run this measures the maps
// and not the loading. Filtered to run alone, it has no such preparation.
void BM_LengthMaps(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::english_words_by_length().size());
        benchmark::DoNotOptimize(text::drug_names_by_length().size());
    }
}
BENCHMARK(BM_LengthMaps)->Iterations(1)->Unit(benchmark::kMillisecond);

// Cycles through five words, so the figure is an average over the mix, the made-up "xqzv"
// included. The 5 in the index must match the array's length.
void BM_IsEnglishWord(benchmark::State& state) {
    const std::string_view words[] = {"stopping", "studies", "hopefully", "xqzv", "reports"};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(text::is_english_word(words[i++ % 5]));
}
BENCHMARK(BM_IsEnglishWord);

void BM_Pipeline(benchmark::State& state) {
    const auto text = dictation(static_cast<std::size_t>(state.range(0)));
    BenchStore store;
    shortcuts::SpokenShortcutStage spoken_shortcuts;
    // Holds plain pointers, so the store and the stage are declared first and outlive it. One
    // stage serves every iteration.
    const cleanup::CleanupServices services{.store = &store, .shortcuts = &spoken_shortcuts};
    const cleanup::PostprocessOptions options{.remove_fillers = true, .auto_punctuate = true,
                                              .snippet_expansion = true, .extra_formatting = true};
    for (auto _ : state) {
        auto result = cleanup::postprocess_transcript(text, services, "healthcare", options,
                                                      "stop_recording_and_transcribe_postprocess", true);
        benchmark::DoNotOptimize(result.text.data());
    }
    // Counts words as items, so 1,000 iterations of 300 words make 300,000. The resulting rate can
    // be compared across the three lengths: a fall from 60 to 3,000 words means the cost grows
    // faster than the text.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Pipeline)->Arg(60)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
