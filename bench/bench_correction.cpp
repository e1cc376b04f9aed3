// The correction stages on a 300-word healthcare dictation against a dictionary of 75,000
// built-in and 5,000 user terms with about 100,000 correction pairs (an in-memory SQLite
// database), with the real embedded word and term lists: the first call, which builds the
// term index, screens the pairs and builds the phonetic tables, and the steady state; and the
// whole clean-up pipeline with the correction stages in steady state. The first call is also
// measured over the dictionary as a program start leaves it: the whole healthcare list as the
// edition's preload stores it, with 200 terms of the user's own.

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "services/cleanup/pipeline.h"
#include "services/correction/vocabulary_correction_stages.h"
#include "services/correction/database_correction_store.h"
#include "services/correction/sound_alikes.h"
#include "services/correction/term_index_cache.h"
#include "services/database/database.h"
#include "services/database/term_ids.h"
#include "services/database/term_reconciliation.h"
#include "services/terms/edition_term_lists.h"

namespace {

using namespace mt::services;

constexpr std::string_view kParagraph =
    "the patient is a 67 year old man seen today after trama to the left foot with "
    "metatarsalja and swelling comma she reports a seizer last week period lisinopril comma "
    "10 mg comma once daily new line metformin 500mg twice daily with meals period "
    "an echo cardiogram showed normal ejection fraction and no atrial fibrillation period "
    "he is a febrile and denies chest pain comma dyspnea or bibasilar crackles period "
    "plan to continue zenpep and review the blood pressure in two weeks period ";

std::string dictation(std::size_t words) {
    std::string text;
    std::size_t count = 0;
    while (count < words) {
        std::size_t start = 0;
        while (start < kParagraph.size() && count < words) {
            auto end = kParagraph.find(' ', start);
            text.append(kParagraph.substr(start, end - start));
            text.push_back(' ');
            ++count;
            start = end + 1;
        }
    }
    return text;
}

// An alternative that a recogniser might write for a term: two inner letters swapped.
std::string misheard(const std::string& term) {
    std::string s = term;
    if (s.size() >= 4) std::swap(s[1], s[2]);
    else s += "h";
    return s;
}

// How the built-in rows are stored: with an invented alternative each (a pair to screen per
// row), or as the edition's list gives them.
enum class BuiltInRows { Misheard, AsListed };

class Dictionary {
public:
    explicit Dictionary(BuiltInRows kind = BuiltInRows::Misheard)
        : store_([this](const std::function<void(Database*)>& work) {
              std::lock_guard lock(mutex_);
              work(database_.get());
          }) {
        database_ = *open_database_file(":memory:", false);
        auto built_in = *terms::load_embedded_terms("healthcare");
        if (kind == BuiltInRows::Misheard) built_in.resize(std::min<std::size_t>(built_in.size(), 75'000));
        // The edition's rows are written as a program start writes them.
        if (kind == BuiltInRows::AsListed) (void)reconcile_edition_terms(*database_, "healthcare", built_in);
        auto transaction = Transaction::begin(*database_);
        auto insert = [&](const std::string& id, const std::string& term, const std::vector<std::string>& alts,
                          const std::string& category, bool use_in_prompt = false,
                          const std::string& specialty = "general") {
            (void)database_->execute(
                "INSERT OR IGNORE INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
                "created_at, user_modified) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '2026-01-01T00:00:00+00:00', 0)",
                id, term, nlohmann::json(alts).dump(), category, use_in_prompt ? 1 : 0, specialty);
        };
        if (kind == BuiltInRows::AsListed) {
            for (int i = 0; i < 200; ++i) {
                const std::string term = "Zenpep" + std::to_string(i);
                insert("user-" + std::to_string(i), term, {"zen pep " + std::to_string(i)}, "general");
            }
            (void)transaction->commit();
            return;
        }
        for (const auto& row : built_in) insert(row.id, row.term, {misheard(row.term)}, "healthcare");
        for (int i = 0; i < 5'000; ++i) {
            const std::string term = "Zenpep" + std::to_string(i);
            std::vector<std::string> alts;
            for (int k = 0; k < 5; ++k) alts.push_back("zen pep " + std::to_string(i) + " v" + std::to_string(k));
            insert("user-" + std::to_string(i), term, alts, "general");
        }
        insert("user-zenpep", "Zenpep", {"zen pep"}, "general");
        (void)transaction->commit();
    }

    correction::CorrectionStore& store() { return store_; }

private:
    std::mutex mutex_;
    std::shared_ptr<Database> database_;
    correction::DatabaseCorrectionStore store_;
};

Dictionary& dictionary() {
    static Dictionary instance;
    return instance;
}

correction::VocabularyCorrectionStages& stages() {
    static correction::VocabularyCorrectionStages instance(&dictionary().store());
    return instance;
}

const std::string& text300() {
    static const std::string text = dictation(300);
    return text;
}

std::string run_correction_stages(const std::string& input,
                                  correction::VocabularyCorrectionStages& over = stages()) {
    using Slot = cleanup::CorrectionSlot;
    cleanup::CorrectionRun run{nullptr, std::string_view("healthcare"), "bench", true, true};
    std::string text = input;
    for (auto slot : {Slot::DictionaryCorrections, Slot::TermSnap, Slot::SoundAlikes, Slot::ContextRules,
                      Slot::PersonalCorrections, Slot::SpecialtyCorrections, Slot::DoseLineCommas}) {
        if (auto out = over.run(slot, text, run)) text = std::move(*out);
    }
    return text;
}

void CorrectionStagesFirstCall(benchmark::State& state) {
    dictionary();
    for (auto _ : state) benchmark::DoNotOptimize(run_correction_stages(text300()));
}
BENCHMARK(CorrectionStagesFirstCall)->Iterations(1)->Unit(benchmark::kMillisecond);

// The tables every dictionary shares are built by whichever first call runs first: run this one
// alone (--benchmark_filter) for the figure of a program's first dictation.
void CorrectionStagesFirstCallOverThePreloadedEdition(benchmark::State& state) {
    static Dictionary preloaded(BuiltInRows::AsListed);
    static correction::VocabularyCorrectionStages over(&preloaded.store());
    for (auto _ : state) benchmark::DoNotOptimize(run_correction_stages(text300(), over));
}
BENCHMARK(CorrectionStagesFirstCallOverThePreloadedEdition)->Iterations(1)->Unit(benchmark::kMillisecond);

// The term index alone over the rows of the preloaded edition, read once: as the store gives
// them (the list whole and unread, the index standing over its laid-out words), and every row, as
// a dictionary whose list rows the user changed is read.
template <class Rows>
void TermIndexOverThePreloadedEdition(benchmark::State& state, Rows (correction::CorrectionStore::*read)()) {
    static Dictionary preloaded(BuiltInRows::AsListed);
    const auto rows = *(preloaded.store().*read)();
    for (auto _ : state) {
        benchmark::DoNotOptimize(correction::build_edition_term_index(rows, std::string_view("healthcare")));
    }
}
BENCHMARK_CAPTURE(TermIndexOverThePreloadedEdition, AsStored, &correction::CorrectionStore::load_active_rows)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TermIndexOverThePreloadedEdition, EveryRow, &correction::CorrectionStore::load_active_dictionary_terms)
    ->Unit(benchmark::kMillisecond);

void CorrectionStagesSteadyState(benchmark::State& state) {
    run_correction_stages(text300());
    for (auto _ : state) benchmark::DoNotOptimize(run_correction_stages(text300()));
}
BENCHMARK(CorrectionStagesSteadyState)->Unit(benchmark::kMillisecond);

// The sound-alike stage alone over the 300 words, with its tables built.
void SoundAlikesOf300Words(benchmark::State& state) {
    run_correction_stages(text300());
    const auto index = correction::term_index_for_edition(dictionary().store(), std::string_view("healthcare"));
    const auto& terms = correction::term_sound_index();
    for (auto _ : state) benchmark::DoNotOptimize(correction::hear_sound_alikes(*index, terms, text300()));
}
BENCHMARK(SoundAlikesOf300Words)->Unit(benchmark::kMillisecond);

// Steady state with misheard words the index has not seen yet: in each text every twentieth
// word is a new misspelling of a medical word (fifteen in all), so the fuzzy search and the
// medical matching run for each of them. The phonetic tables are built first, as the program's
// engine start builds them, so the figure is the words' own cost.
void CorrectionStagesUnseenWords(benchmark::State& state) {
    run_correction_stages(text300());
    stages().warm_up(std::string_view("healthcare"), "bench");
    auto built_in = *terms::load_embedded_terms("healthcare");
    std::vector<std::string> texts;
    std::size_t next = 0;
    for (int t = 0; t < 64; ++t) {
        std::string text;
        std::size_t word = 0, start = 0;
        const std::string& base = text300();
        while (start < base.size()) {
            auto end = base.find(' ', start);
            if (end == std::string::npos) end = base.size();
            if (++word % 20 == 0) {
                while (built_in[next % built_in.size()].term.size() < 9) ++next;
                // Not the stored alternative: the fourth letter doubled.
                std::string misspelt = built_in[next++ % built_in.size()].term;
                misspelt.insert(3, 1, misspelt[3]);
                text += misspelt;
            } else {
                text.append(base, start, end - start);
            }
            text.push_back(' ');
            start = end + 1;
        }
        texts.push_back(std::move(text));
    }
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(run_correction_stages(texts[i++ % texts.size()]));
}
BENCHMARK(CorrectionStagesUnseenWords)->Iterations(64)->Unit(benchmark::kMillisecond);

void PipelineWithCorrectionSteadyState(benchmark::State& state) {
    cleanup::CleanupServices services;
    services.corrections = &stages();
    const cleanup::PostprocessOptions options{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cleanup::postprocess_transcript(text300(), services, "healthcare", options, "bench", true));
    }
}
BENCHMARK(PipelineWithCorrectionSteadyState)->Unit(benchmark::kMillisecond);

}  // namespace
