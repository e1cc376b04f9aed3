// The healthcare edition's correction quality and cost on clinical dictation as a speech engine
// writes it, through `postprocess_transcript` as a take runs it, over the edition's preloaded
// terms and no user dictionary.
//
// Tables: the development table (bench/data/clinical_dictation.tsv, which the rules are worked
// out on; MT_DICTATION_TABLE names another) and the two held-out tables, which only report:
// correct clinical sentences (bench/data/clinical_heldout_correct.tsv, run as written and in
// plain style, lower case without punctuation) and sound-alike mishearings
// (bench/data/clinical_heldout_misheard.tsv, written by hand, and
// bench/data/clinical_heldout_soundalike.tsv, made by machine from the terms' phonemes). MT_QUALITY_DETAILS=1 lists every miss and every
// change. The held-out runs come first after the preload, so their call times are those of
// sentences never seen before; the take benchmarks then time takes of 300 and of 10 words.

#include "support/build_paths.h"
#include "services/terms/clinical_dictation_quality.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <iostream>

namespace {

std::string data_path(const char* name) {
    return std::string(MT_SOURCE_DIR) + "/bench/data/" + name;
}

const std::vector<mt::test::DictationRow>& development_table() {
    const char* other = std::getenv("MT_DICTATION_TABLE");
    static const auto rows = mt::test::load_dictation_table(
        other != nullptr ? std::string(other) : data_path("clinical_dictation.tsv"));
    return rows;
}

const std::vector<mt::test::DictationRow>& heldout_correct() {
    static const auto rows =
        mt::test::load_dictation_table(data_path("clinical_heldout_correct.tsv"));
    return rows;
}

const std::vector<mt::test::DictationRow>& heldout_misheard() {
    static const auto rows =
        mt::test::load_dictation_table(data_path("clinical_heldout_misheard.tsv"));
    return rows;
}

const std::vector<mt::test::DictationRow>& heldout_soundalike() {
    static const auto rows =
        mt::test::load_dictation_table(data_path("clinical_heldout_soundalike.tsv"));
    return rows;
}

const mt::test::HealthcareTake& take() {
    static const mt::test::HealthcareTake instance;
    return instance;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

void report(benchmark::State& state, const mt::test::DictationQuality& quality) {
    if (quality.misheard > 0) {
        state.counters["misheard"] = static_cast<double>(quality.misheard);
        state.counters["corrected_pct"] = 100.0 * quality.corrected_share();
    }
    if (quality.correct > 0) {
        state.counters["correct"] = static_cast<double>(quality.correct);
        state.counters["changed_pct"] = 100.0 * quality.changed_share();
        state.counters["words_changed"] = static_cast<double>(quality.words_changed);
    }
    if (!quality.call_ms.empty()) state.counters["first_call_ms"] = quality.call_ms.front();
    state.counters["call_p95_ms"] = percentile(quality.call_ms, 0.95);
    state.counters["call_max_ms"] = percentile(quality.call_ms, 1.0);
    if (std::getenv("MT_QUALITY_DETAILS") != nullptr) {
        for (const auto& line : quality.missed) std::cerr << "missed: " << line << '\n';
        for (const auto& line : quality.damaged) std::cerr << "changed: " << line << '\n';
    }
}

void run_table(benchmark::State& state, const std::vector<mt::test::DictationRow>& rows,
               bool plain) {
    take();
    mt::test::DictationQuality quality;
    for (auto _ : state) quality = mt::test::measure_dictation_quality(take(), rows, plain);
    report(state, quality);
}

void HeldOutCorrectAsWritten(benchmark::State& state) {
    run_table(state, heldout_correct(), false);
}
BENCHMARK(HeldOutCorrectAsWritten)->Iterations(1)->Unit(benchmark::kMillisecond);

void HeldOutCorrectPlainStyle(benchmark::State& state) {
    run_table(state, heldout_correct(), true);
}
BENCHMARK(HeldOutCorrectPlainStyle)->Iterations(1)->Unit(benchmark::kMillisecond);

void HeldOutSoundAlikes(benchmark::State& state) { run_table(state, heldout_misheard(), false); }
BENCHMARK(HeldOutSoundAlikes)->Iterations(1)->Unit(benchmark::kMillisecond);

void HeldOutPhonemeSoundAlikes(benchmark::State& state) { run_table(state, heldout_soundalike(), false); }
BENCHMARK(HeldOutPhonemeSoundAlikes)->Iterations(1)->Unit(benchmark::kMillisecond);

void ClinicalDictationQuality(benchmark::State& state) {
    run_table(state, development_table(), false);
}
BENCHMARK(ClinicalDictationQuality)->Iterations(1)->Unit(benchmark::kMillisecond);

// Takes of 300 words made of held-out sentences, misheard and correct mixed, each take a
// different mix; the counters give the p95 and the slowest of them.
std::vector<std::string> takes_of_300_words(std::size_t count) {
    std::vector<const std::string*> sentences;
    for (const auto& row : heldout_correct()) sentences.push_back(&row.heard);
    for (const auto& row : heldout_misheard()) sentences.push_back(&row.heard);
    std::vector<std::string> takes;
    std::size_t next = 0;
    for (std::size_t t = 0; t < count; ++t) {
        std::string text;
        std::size_t words = 0;
        while (words < 300) {
            const auto& heard = *sentences[(next * 37 + t) % sentences.size()];
            ++next;
            if (!text.empty()) text += ' ';
            text += heard;
            words += 1 + static_cast<std::size_t>(std::count(heard.begin(), heard.end(), ' '));
        }
        takes.push_back(std::move(text));
    }
    return takes;
}

void ClinicalTakesOf300Words(benchmark::State& state) {
    take();  // the program's start, which no take waits for, is not timed as the first take
    const auto takes = takes_of_300_words(200);
    std::vector<double> ms;
    for (auto _ : state) {
        for (const auto& text : takes) {
            const auto started = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(take().corrected(text));
            ms.push_back(std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - started)
                             .count());
        }
    }
    state.counters["take_p95_ms"] = percentile(ms, 0.95);
    state.counters["take_max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(ClinicalTakesOf300Words)->Iterations(3)->Unit(benchmark::kMillisecond);

// A 10-word sentence, the shape of a short take.
void ClinicalTakeOf10Words(benchmark::State& state) {
    const std::string text = "continue meta pro lol and start gaba pentin tomorrow morning";
    take().corrected(text);
    for (auto _ : state) benchmark::DoNotOptimize(take().corrected(text));
}
BENCHMARK(ClinicalTakeOf10Words)->Unit(benchmark::kMillisecond);

}  // namespace
