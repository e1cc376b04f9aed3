// The personal dictionary at two sizes, so that growth shows: a generated list of the shipped
// shape (0-17 alternatives, 8.5 a row on average, 33 specialties, about 1 in 70 a prompt term)
// of 75,000 rows (the healthcare list) and of 150,000 rows (installed as the insurance list; the
// preload is the same for every edition). Per size: the parse of the list alone; the preload on
// an empty database and again with every row present, with the time the database lock is held;
// get_dictionary through the command table up to the reply text; the set listing at 50 sets.
// At 75,000 rows only: the recovery's normal path (p99) and learning from a 4,000-word edit.
// With MT_BENCH_STAND_IN=1 the build's own lists are used instead of the generated ones (the
// healthcare list at its shipped size, the insurance list at its own).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/runtime/app_handle.h"
#include "commands/command_table.h"
#include "platform/web/invoke_call.h"
#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/dictionary/edit_learning.h"
#include "services/dictionary/edition_preload.h"
#include "services/terms/edition_term_lists.h"

namespace {

using namespace mt::services;
using Clock = std::chrono::steady_clock;

// The row counts double as benchmark arguments: category_of maps each back to the edition whose
// generated list has that size, so a new size needs a case there too.
constexpr int kSmall = 75000;
constexpr int kLarge = 150000;

// The edition whose list holds `rows` rows.
const char* category_of(std::int64_t rows) { return rows == kLarge ? "insurance" : "healthcare"; }

// Returns the list as indented JSON text, so that loading it includes the parse. The content
// depends only on the two arguments, which makes runs comparable.
std::string generated_list(int rows, const std::string& category) {
    static const char* kSpecialties[] = {
        "general", "allergy-immunology", "cardiology", "dental", "dermatology", "emergency", "endocrinology",
        "ent", "gastroenterology", "genetics", "geriatrics", "hematology", "infectious", "nephrology",
        "neurology", "nursing", "obgyn", "oncology", "ophthalmology", "orthopedics", "pain-medicine",
        "pathology", "pediatrics", "podiatry", "psychiatry", "pulmonology", "radiology", "rehabilitation",
        "rheumatology", "speech-language", "surgery", "urology", "vascular"};
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < rows; ++i) {
        nlohmann::json alternatives = nlohmann::json::array();
        // The number of alternatives cycles from 0 to 17: row 20 gets two, "misheard 20 form 0"
        // and "misheard 20 form 1". The row number in the text keeps the alternatives of different
        // rows distinct.
        for (int a = 0; a < i % 18; ++a) alternatives.push_back("misheard " + std::to_string(i) + " form " + std::to_string(a));
        // The library turns this braced list of key and value pairs into a JSON object. Row 0 and
        // every 70th after it are prompt terms, 1,072 of the 75,000. The 33 in the last field must
        // match the length of kSpecialties, or the index would run past its end or leave names
        // out.
        list.push_back({{"term", "clinical term " + std::to_string(i)},
                        {"alternatives", alternatives},
                        {"category", category},
                        {"use_in_prompt", i % 70 == 0},
                        {"specialty", kSpecialties[i % 33]}});
    }
    return list.dump(2);
}

// The initialiser is run for its side effect: it installs the generated lists during static
// initialisation, before any benchmark asks for terms. Only the presence of the environment
// variable is tested, so setting it to 0 also selects the build's own lists.
const bool g_list_installed = [] {
    if (std::getenv("MT_BENCH_STAND_IN")) return false;
    return terms::replace_edition_term_texts(
        {.healthcare = generated_list(kSmall, "healthcare"), .insurance = generated_list(kLarge, "insurance")});
}();

// Holds a database behind a mutex and adds up how long the mutex is held. The functions returned
// by links() capture this object by address, so it must outlive them.
struct TimedCell {
    std::shared_ptr<Database> database;
    std::mutex mutex;
    Clock::duration held{};

    // Database work runs under the lock, engine work is handed a null engine, and the notice of
    // changed sets does nothing, so a benchmark needs no running engine or interface.
    dictionary::DictionaryLinks links() {
        return {.with_database =
                    [this](const DatabaseWork& work) {
                        std::lock_guard lock(mutex);
                        // The clock starts after the lock is taken, so waiting for the mutex is
                        // not counted. The sum is updated while the lock is still held, which
                        // keeps it consistent.
                        const auto start = Clock::now();
                        work(database.get());
                        held += Clock::now() - start;
                    },
                .with_engine = [](const dictionary::EngineWork& work) { work(nullptr); },
                .vocab_sets_changed = [] {}};
    }
};

// The name selects the file, so benchmarks that must not share rows need different names. An
// earlier file of that name is deleted first, which also clears what a previous run left.
std::shared_ptr<Database> fresh_database(const std::string& name) {
    const auto file = std::filesystem::temp_directory_path() / ("mt_bench_dictionary_" + name + ".db");
    std::filesystem::remove(file);
    return *open_database_file(file.string(), false);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_ParseList(benchmark::State& state) {
    const char* category = category_of(state.range(0));
    for (auto _ : state) {
        auto terms = terms::load_embedded_terms(category);
        if (!terms) state.SkipWithError(terms.error().c_str());
        benchmark::DoNotOptimize(terms);
    }
}
BENCHMARK(BM_ParseList)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PreloadCold(benchmark::State& state) {
    const char* category = category_of(state.range(0));
    TimedCell cell;
    for (auto _ : state) {
        state.PauseTiming();
        cell.database = fresh_database("cold");
        // The held time accumulates over calls, so it is zeroed for each pass. The counters are
        // overwritten each time and therefore show the last pass.
        cell.held = {};
        state.ResumeTiming();
        auto count = dictionary::ensure_preloaded_dictionary(cell.links(), category);
        if (!count) state.SkipWithError(count.error().c_str());
        state.counters["rows"] = count ? static_cast<double>(*count) : 0;
        // Read against the benchmark's total time, this shows how much of the preload keeps other
        // users of the database waiting.
        state.counters["lock_held_ms"] = ms(cell.held);
    }
}
BENCHMARK(BM_PreloadCold)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PreloadWarm(benchmark::State& state) {
    const char* category = category_of(state.range(0));
    TimedCell cell;
    // The preload that follows is outside the loop and fills the database, so the timed passes
    // find every row present. Its lock time is discarded when the loop zeroes the sum.
    cell.database = fresh_database("warm");
    (void)dictionary::ensure_preloaded_dictionary(cell.links(), category);
    for (auto _ : state) {
        cell.held = {};
        auto count = dictionary::ensure_preloaded_dictionary(cell.links(), category);
        if (!count) state.SkipWithError(count.error().c_str());
        state.counters["lock_held_ms"] = ms(cell.held);
    }
}
BENCHMARK(BM_PreloadWarm)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

// A database with the preloaded list of `rows` rows, 50 sets and every 1,500th row in a set.
std::shared_ptr<Database> full_database(std::int64_t rows = kSmall) {
    // Each size is built once and then shared by every benchmark that asks for it, so rows written
    // by one are seen by the next. Callers fetch it before their loop, which keeps the building
    // out of the timing.
    static std::map<std::int64_t, std::shared_ptr<Database>> databases;
    auto& database = databases[rows];
    // The map lookup above creates an empty pointer for a size not seen before, and that is what
    // tells a first call from a later one.
    if (database) return database;
    // The cell serves only the preload and the inserts here. The database outlives it through the
    // shared pointer stored in the map.
    TimedCell cell;
    cell.database = fresh_database("full" + std::to_string(rows));
    (void)dictionary::ensure_preloaded_dictionary(cell.links(), category_of(rows));
    for (int s = 0; s < 50; ++s) {
        (void)cell.database->execute("INSERT INTO vocab_sets (name, active, created_at) VALUES (?1, 1, 'c')",
                                     "set " + std::to_string(s));
    }
    (void)cell.database->execute_batch(
        "UPDATE dictionary SET vocab_set = 'set ' || (rowid % 50) WHERE rowid % 1500 = 0");
    database = cell.database;
    return database;
}

void BM_GetDictionaryThroughTheTable(benchmark::State& state) {
    mt::app::AppHandle app;
    app.state = mt::services::AppState::create();
    app.state->database->set(full_database(state.range(0)));
    // The context holds a pointer to app, so app must stay alive for the whole loop.
    const mt::commands::CommandContext context{&app, "main"};
    const auto* entry = mt::commands::command_table().find("get_dictionary");
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto reply = entry->invoke(context, nlohmann::json::object());
        // Fetching the text is part of the timed work, so the figure covers the query and the
        // building of the reply. A reply without such text counts as 0 bytes.
        auto text = mt::platform::web::preserialized_json_text(*reply);
        bytes = text ? text->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["reply_mb"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_GetDictionaryThroughTheTable)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

// A user term deleted from the 75,000-row dictionary, with the tombstone check of its learned
// correction (a few hundred learning candidates stored).
void BM_DeleteUserTerm(benchmark::State& state) {
    TimedCell cell;
    cell.database = full_database();
    // The library may enter this function several times while it settles on an iteration count,
    // and the database is shared, so the insert ignores rows that would conflict. Candidate 7 is
    // "heard 7" corrected to "said 7", the very term added and deleted below, so the check on
    // deletion has a stored correction to find.
    for (int c = 0; c < 300; ++c) {
        (void)cell.database->execute(
            "INSERT OR IGNORE INTO correction_candidates (original, corrected, occurrence_count, auto_added, "
            "created_at, updated_at) VALUES (?1, ?2, 4, 0, 'c', 'c')",
            "heard " + std::to_string(c), "said " + std::to_string(c));
    }
    for (auto _ : state) {
        // Adding the term is setup and stays untimed. Since each pass deletes what it added, the
        // dictionary does not grow over the run.
        state.PauseTiming();
        auto added = dictionary::add_dictionary_term(cell.links().with_database, "said 7", {}, "general", false,
                                                     std::nullopt);
        if (!added) state.SkipWithError(added.error().c_str());
        state.ResumeTiming();
        auto deleted = dictionary::delete_dictionary_term(cell.links().with_database, added->id);
        // Two things can go wrong: the call itself fails, or it succeeds and reports that nothing
        // was deleted. Either one stops the benchmark.
        if (!deleted || !*deleted) state.SkipWithError("the term was not deleted");
    }
}
BENCHMARK(BM_DeleteUserTerm)->Unit(benchmark::kMillisecond);

void BM_RecoveryNormalPath(benchmark::State& state) {
    TimedCell cell;
    cell.database = full_database();
    // The library reports an average per iteration, so each call is also timed here by hand to
    // obtain a percentile.
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto edition = dictionary::recover_edition_dictionary("com.marrowtindle.healthcare",
                                                              cell.links().with_database, std::nullopt,
                                                              "start_recording", "healthcare");
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!edition) state.SkipWithError(edition.error().c_str());
    }
    std::sort(times.begin(), times.end());
    // With the 1,000 iterations fixed below, the index is 990, which leaves nine slower calls
    // above it. The expression needs at least one sample.
    state.counters["p99_us"] = times[times.size() * 99 / 100];
}
BENCHMARK(BM_RecoveryNormalPath)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_ListVocabSets(benchmark::State& state) {
    auto database = full_database(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(list_vocab_sets_with_counts(*database));
}
BENCHMARK(BM_ListVocabSets)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

void BM_LearnFromEdit4000(benchmark::State& state) {
    TimedCell cell;
    cell.database = fresh_database("learn");
    std::string original, edited;
    // The text cycles through 500 different words, and every 97th position, starting at 0, holds
    // the word that the edit corrects. That gives 42 identical corrections among 4,000 words.
    for (int i = 0; i < 4000; ++i) {
        const std::string word = "word" + std::to_string(i % 500);
        original += (i % 97 == 0 ? "zarelto" : word) + " ";
        edited += (i % 97 == 0 ? "Xarelto" : word) + " ";
    }
    // All passes use the same database, so the later ones meet whatever the earlier ones stored.
    for (auto _ : state) {
        auto learned = dictionary::learn_from_edit(cell.links(), original, edited);
        if (!learned) state.SkipWithError(learned.error().c_str());
    }
    // Linux gives ru_maxrss in KiB, hence the division by 1024. It is the peak of the whole
    // process, so benchmarks that ran earlier in the same process can set it; run this one alone
    // for its own figure.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LearnFromEdit4000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
