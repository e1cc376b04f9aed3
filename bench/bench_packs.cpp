// Team packs at their limits: preview and import of a maximal pack (50 sets, 20,000 terms with
// up to 20 alternatives, 2,000 shortcuts, under 2 MiB) against an on-disk database of 60,000
// dictionary rows and 5,000 shortcuts, and the export of the user's terms. Each figure is the
// median of 5 runs after a warm-up run.

#include "services/database/database.h"
#include "services/packs/pack_export.h"
#include "services/packs/pack_import.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <tuple>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
namespace packs = mt::services::packs;
using mt::services::Database;

constexpr int kDictionaryRows = 60'000;
constexpr int kShortcutRows = 5'000;
constexpr int kPackSets = 50;
constexpr int kPackTerms = 20'000;
constexpr int kPackShortcuts = 2'000;

struct BenchData {
    fs::path folder;
    std::shared_ptr<Database> database;
    std::mutex lock;
    fs::path pack_path;

    BenchData() {
        std::string pattern = (fs::temp_directory_path() / "mt-bench-packs-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        fs::create_directories(folder / "Documents");
        auto opened = mt::services::open_database_file((folder / "marrowtindle.db").string(), false);
        if (!opened) std::abort();
        database = *opened;
        fill_database();
        write_pack_file();
    }
    ~BenchData() { fs::remove_all(folder); }

    // Runs the prepared `sql` once per row, `values(i)` giving the row's parameters as a tuple.
    template <class Values>
    void insert_rows(const char* sql, int rows, Values&& values) {
        auto statement = database->prepare(sql);
        if (!statement) std::abort();
        for (int i = 0; i < rows; ++i) {
            statement->reset();
            std::apply([&](const auto&... args) { statement->bind_all(args...); }, values(i));
            if (!statement->run()) std::abort();
        }
    }

    void fill_database() {
        if (!database->execute_batch("BEGIN")) std::abort();
        insert_rows("INSERT INTO vocab_sets (name, active, created_at) VALUES (?1, 1, 'x')", 40,
                    [](int set) { return std::tuple(fmt::format("Local set {}", set)); });
        insert_rows(
            "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty,\n"
            "    created_at, user_modified, vocab_set)\n"
            "VALUES (?1, ?2, ?3, 'general', ?4, 'general', 'x', 0, ?5)",
            kDictionaryRows, [](int i) {
                return std::tuple(fmt::format("user-{}", i), fmt::format("Localterm {}", i),
                                  fmt::format(R"(["localalt {}a","localalt {}b"])", i, i),
                                  i % 7 == 0,
                                  i % 3 == 0 ? std::string() : fmt::format("Local set {}", i % 40));
            });
        insert_rows(
            "INSERT INTO expander_snippets (id, trigger, expansion, category, case_sensitive,\n"
            "    enabled, created_at, spoken_name)\n"
            "VALUES (?1, ?2, 'Some expansion text', 'general', 1, 1, 'x', ?3)",
            kShortcutRows, [](int i) {
                return std::tuple(fmt::format("s-{}", i), fmt::format("/local{}", i),
                                  fmt::format("local words {}", i));
            });
        if (!database->execute_batch("COMMIT")) std::abort();
    }

    // Compact JSON with the array forms: the writer's indented layout cannot hold 20,000 terms
    // in 2 MiB, but other writers may send such files.
    void write_pack_file() {
        nlohmann::json sets = nlohmann::json::array();
        for (int set = 0; set < kPackSets; ++set) {
            nlohmann::json terms = nlohmann::json::array();
            for (int i = set; i < kPackTerms; i += kPackSets) {
                nlohmann::json alternatives = nlohmann::json::array();
                const int count = i % 50 == 0 ? 20 : i % 4;
                for (int a = 0; a < count; ++a) alternatives.push_back(fmt::format("v{}x{}", i, a));
                terms.push_back({fmt::format("T{}", i), alternatives});
            }
            sets.push_back({fmt::format("Pack set {}", set), terms});
        }
        nlohmann::json shortcuts = nlohmann::json::array();
        for (int i = 0; i < kPackShortcuts; ++i) {
            shortcuts.push_back({fmt::format("/p{}", i), fmt::format("Expansion {}", i), "general",
                                 true, fmt::format("pack {}", i)});
        }
        const nlohmann::json pack = {{"format", "marrowtindle-pack"}, {"version", 1},
                                     {"id", "bench-pack"},           {"name", "Bench"},
                                     {"sets", sets},                 {"shortcuts", shortcuts}};
        const std::string text = pack.dump();
        if (text.size() > packs::kMaxPackBytes) std::abort();
        pack_path = folder / "bench.mtpack";
        std::ofstream(pack_path, std::ios::binary) << text;
    }

    mt::services::WithDatabase with_database() {
        return [this](const mt::services::DatabaseWork& work) {
            std::lock_guard guard(lock);
            work(database.get());
        };
    }

    packs::PackLinks links() {
        return {.dictionary = {.with_database = with_database(),
                               .with_engine = [](const auto& work) { work(nullptr); },
                               .vocab_sets_changed = [] {}},
                .packs_changed = [] {},
                .expander_running = [] { return false; },
                .reload_expander = [](Database&) {}};
    }
};

BenchData& data() {
    static BenchData instance;
    return instance;
}

void BM_PreviewPack(benchmark::State& state) {
    auto& bench = data();
    for (auto _ : state) {
        auto preview = packs::preview_pack(bench.with_database(), bench.pack_path.string());
        if (!preview || preview->plan.sets.size() != kPackSets) std::abort();
        benchmark::DoNotOptimize(preview);
    }
}

void BM_ImportPack(benchmark::State& state) {
    auto& bench = data();
    const auto hash = packs::preview_pack(bench.with_database(), bench.pack_path.string())->hash;
    for (auto _ : state) {
        // Each run after the first replaces the earlier import, as a re-import does.
        auto result = packs::import_pack(bench.links(), bench.pack_path.string(), hash, true);
        if (!result || result->terms_added != kPackTerms) std::abort();
    }
}

void run_export(benchmark::State& state, int terms_in_sets) {
    auto& bench = data();
    // The chosen sets hold `terms_in_sets` of the user's terms.
    std::vector<std::string> sets;
    for (int set = 0; set < 40 && static_cast<int>(sets.size()) * 1000 < terms_in_sets; ++set) {
        sets.push_back(fmt::format("Local set {}", set));
    }
    const packs::PackExportRequest request{(bench.folder / "Documents/out.mtpack").string(),
                                           "Export", sets, false, {}};
    const std::vector<fs::path> allowed = {bench.folder / "Documents"};
    for (auto _ : state) {
        auto counts = packs::export_pack(bench.with_database(), allowed, request);
        benchmark::DoNotOptimize(counts);
        state.counters["written"] = counts ? 1 : 0;
    }
}

// 20,000 terms: the indented file exceeds 2 MiB, so the read-back refuses it (nothing written).
void BM_ExportPack20000(benchmark::State& state) { run_export(state, 20'000); }
// 8,000 terms with two alternatives each: a file the indented layout still fits in 2 MiB.
void BM_ExportPack8000(benchmark::State& state) { run_export(state, 8'000); }

}  // namespace

BENCHMARK(BM_PreviewPack)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(6)->ReportAggregatesOnly(false);
BENCHMARK(BM_ImportPack)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(6);
BENCHMARK(BM_ExportPack20000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(6);
BENCHMARK(BM_ExportPack8000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(6);
