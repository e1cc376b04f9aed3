// Reconciling an edition's 75,000 built-in terms (first run on a fresh database, then an
// identical second run) and the dashboard figures over 100,000 history rows.

#include "services/database/database.h"
#include "services/database/history_queries.h"
#include "services/database/term_ids.h"
#include "services/database/term_reconciliation.h"
#include "services/database/time_text.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <fmt/format.h>

namespace {

using mt::services::Database;
using mt::services::DictionaryTerm;

constexpr int kEditionTerms = 75'000;
constexpr int kHistoryRows = 100'000;

// A unique temporary directory that lives as long as one benchmark run. The benchmarks declare it
// before their database handle, so the handle is destroyed first and the directory is removed
// after it. Do not copy an instance: each copy's destructor would remove the same path.
class BenchFolder {
  public:
    BenchFolder() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string rather
        // than a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "mt-bench-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~BenchFolder() { std::filesystem::remove_all(path_); }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Removing a file that does not exist is no error, so this works on the first pass as well as on
// later ones that reuse the name. A failed open aborts the process, so no timing is ever reported
// for it.
std::shared_ptr<Database> fresh_database(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    auto opened = mt::services::open_database_file(file.string(), false);
    if (!opened) std::abort();
    return *opened;
}

// Built once, on the first call, and kept until the program ends. Callers fetch the list before
// their timing loop, so its construction is not measured.
const std::vector<DictionaryTerm>& edition_terms() {
    static const std::vector<DictionaryTerm> terms = [] {
        static const char* const kSpecialties[] = {"general", "cardiology", "oncology", "radiology",
                                                   "pediatrics"};
        std::vector<DictionaryTerm> list;
        list.reserve(kEditionTerms);
        const std::string created_at =
            mt::services::format_utc_time(std::chrono::system_clock::now());
        for (int i = 0; i < kEditionTerms; ++i) {
            std::string term = "hemato" + std::to_string(i) + "logic syndrome";
            std::vector<std::string> alternatives;
            // Terms get 0, 1 or 2 alternatives: i = 4 gives "heemato 4", and i = 5 gives "heemato
            // 5" and "heemato 6". The number 6 is not reused, because i = 6 has no alternatives,
            // so no two terms share one.
            for (int a = 0; a < i % 3; ++a)
                alternatives.push_back("heemato " + std::to_string(i + a));
            // Both the flag and the specialty depend on i % 5, so the terms kept out of the prompt
            // are exactly the "general" ones: 15,000 of the 75,000.
            list.push_back(DictionaryTerm{.id = mt::services::stable_term_id(term, "healthcare"),
                                          .term = term,
                                          .alternatives = std::move(alternatives),
                                          .category = "healthcare",
                                          .use_in_prompt = i % 5 != 0,
                                          .specialty = kSpecialties[i % 5],
                                          .created_at = created_at});
        }
        return list;
    }();
    return terms;
}

void BM_ReconcileFreshDatabase(benchmark::State& state) {
    BenchFolder folder;
    const auto& terms = edition_terms();
    for (auto _ : state) {
        // Deleting and reopening the file is kept out of the measured time, which resumes just
        // before the reconciliation.
        state.PauseTiming();
        auto database = fresh_database(folder.file("fresh.db"));
        state.ResumeTiming();
        auto written = mt::services::reconcile_edition_terms(*database, "healthcare", terms);
        if (!written || *written != terms.size()) state.SkipWithError("reconciliation failed");
    }
    state.counters["terms"] = static_cast<double>(terms.size());
}
BENCHMARK(BM_ReconcileFreshDatabase)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReconcileSecondRun(benchmark::State& state) {
    BenchFolder folder;
    const auto& terms = edition_terms();
    auto database = fresh_database(folder.file("second.db"));
    // This untimed first run fills the database, so each pass of the loop meets rows that are
    // already there.
    if (!mt::services::reconcile_edition_terms(*database, "healthcare", terms)) std::abort();
    for (auto _ : state) {
        auto written = mt::services::reconcile_edition_terms(*database, "healthcare", terms);
        // The returned count must equal the size of the list even when the rows already exist.
        if (!written || *written != terms.size()) state.SkipWithError("reconciliation failed");
    }
    state.counters["terms"] = static_cast<double>(terms.size());
}
BENCHMARK(BM_ReconcileSecondRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void fill_history(Database& database) {
    // One transaction spans all the inserts, which avoids a commit per row. Nothing is kept unless
    // the commit at the end succeeds.
    auto transaction = mt::services::Transaction::begin(database);
    auto insert = database.prepare(
        "INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, "
        "created_at, updated_at) VALUES (?1, ?2, 'live', ?3, ?4, ?5, ?5)");
    if (!transaction || !insert) std::abort();
    const auto now = std::chrono::system_clock::now();
    std::string text;
    for (int i = 0; i < kHistoryRows; ++i) {
        // About 90 a day over the last three years, most days active.
        const auto at = now - std::chrono::minutes(16 * i);
        text.clear();
        // 5 to 49 repeats of 14 characters, so texts run from 70 to 686 characters.
        for (int w = 0; w < 5 + i % 45; ++w) text += "dictated word ";
        insert->reset();
        // Both lengths come from the same number: i = 2500 gives 3500 ms and 3.5 s. The fifth
        // value is bound once but fills created_at and updated_at alike.
        if (!insert->bind_all(fmt::format("h{}", i), text, 1000 + i % 9000,
                              (1000 + i % 9000) / 1000.0, mt::services::format_utc_time(at)) ||
            !insert->run()) {
            std::abort();
        }
    }
    if (!transaction->commit()) std::abort();
}

void BM_UsageTotalsAndStreaks(benchmark::State& state) {
    BenchFolder folder;
    auto database = fresh_database(folder.file("history.db"));
    fill_history(*database);
    // An argument of 0 becomes an empty optional, which asks for the totals without a day limit.
    const std::optional<std::int32_t> days =
        state.range(0) > 0 ? std::optional<std::int32_t>(state.range(0)) : std::nullopt;
    for (auto _ : state) {
        auto stats = mt::services::query_usage_totals(*database, days);
        if (!stats) state.SkipWithError("query failed");
        benchmark::DoNotOptimize(stats);
    }
    state.counters["rows"] = kHistoryRows;
}
// 0: all history; 1: the tray's "today"; 30: a month.
BENCHMARK(BM_UsageTotalsAndStreaks)->Arg(0)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
