// The healthcare edition's correction quality and cost on clinical dictation as a speech engine
// writes it (bench/data/clinical_dictation.tsv), through `postprocess_transcript` as a take runs
// it, over the edition's preloaded terms and no user dictionary. The first benchmark reports the
// share of misheard terms corrected and of correct sentences changed (MT_QUALITY_DETAILS=1 lists
// every miss and every change; MT_DICTATION_TABLE names another table to read); the other two time
// takes of 300 and of 10 words in steady state.

#include "build_paths.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "services/terms/clinical_dictation_quality.h"

namespace {

const std::vector<mt::test::DictationRow>& table() {
    const char* other = std::getenv("MT_DICTATION_TABLE");
    static const auto rows = mt::test::load_dictation_table(
        other != nullptr ? std::string(other) : std::string(MT_SOURCE_DIR) + "/bench/data/clinical_dictation.tsv");
    return rows;
}

const mt::test::HealthcareTake& take() {
    static const mt::test::HealthcareTake instance;
    return instance;
}

void ClinicalDictationQuality(benchmark::State& state) {
    mt::test::DictationQuality quality;
    for (auto _ : state) quality = mt::test::measure_dictation_quality(take(), table());
    state.counters["misheard"] = static_cast<double>(quality.misheard);
    state.counters["corrected_pct"] = 100.0 * quality.corrected_share();
    state.counters["correct"] = static_cast<double>(quality.correct);
    state.counters["changed_pct"] = 100.0 * quality.changed_share();
    if (std::getenv("MT_QUALITY_DETAILS") != nullptr) {
        for (const auto& line : quality.missed) std::cerr << "missed: " << line << '\n';
        for (const auto& line : quality.damaged) std::cerr << "changed: " << line << '\n';
    }
}
BENCHMARK(ClinicalDictationQuality)->Iterations(1)->Unit(benchmark::kMillisecond);

// 300 words of the table's sentences, misheard and correct mixed, one take.
std::string take_of_300_words() {
    std::string text;
    std::size_t words = 0;
    for (std::size_t i = 0; words < 300; ++i) {
        const auto& heard = table()[(i * 7) % table().size()].heard;
        text += heard;
        text += " period ";
        for (char c : heard) words += c == ' ';
        words += 2;
    }
    return text;
}

void ClinicalTakeOf300Words(benchmark::State& state) {
    const std::string text = take_of_300_words();
    take().corrected(text);
    for (auto _ : state) benchmark::DoNotOptimize(take().corrected(text));
}
BENCHMARK(ClinicalTakeOf300Words)->Unit(benchmark::kMillisecond);

// A 10-word sentence, the shape of a short take.
void ClinicalTakeOf10Words(benchmark::State& state) {
    const std::string text = "continue meta pro lol and start gaba pentin tomorrow morning";
    take().corrected(text);
    for (auto _ : state) benchmark::DoNotOptimize(take().corrected(text));
}
BENCHMARK(ClinicalTakeOf10Words)->Unit(benchmark::kMillisecond);

}  // namespace
