// How long the pages' reads wait while a 20,000-term word list is applied into a dictionary of
// 5,000 terms in a database file: 8 readers call list_vocab_sets through the command table in a
// loop, for a second before the apply (the reads' own cost: *_alone) and from the apply's start
// to its end, and the longest, the 99th-percentile and the median read are reported with the
// apply's own time. Beside them a ninth reader asks for the voice commands (none stored), a read
// that costs next to nothing, so that its time (wait_*) is what a read waits. Arg 0 reads through the writer's connection under its lock (how every read
// went before there were read connections), arg 1 as the program reads now, arg 2 applies with
// no reader (the apply's own time).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/runtime/app_handle.h"
#include "commands/command_table.h"
#include "services/database/database.h"
#include "services/database/read_connections.h"
#include "services/vocab_import/import_apply.h"
#include "services/vocab_import/import_review.h"

namespace {

using namespace mt::services;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kStoredTerms = 5'000;
constexpr int kImportedTerms = 20'000;
constexpr int kReaders = 8;

fs::path bench_folder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("mt_bench_read_wait_" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

std::string word_list() {
    const fs::path file = bench_folder() / "list.csv";
    std::ofstream out(file);
    out << "Term,Alternatives\n";
    for (int i = 0; i < kImportedTerms; ++i) out << "Imported term " << i << ",\"heard " << i << ";said " << i << "\"\n";
    return file.string();
}

std::shared_ptr<Database> stored_dictionary(const fs::path& file) {
    fs::remove(file);
    auto database = *open_database_file(file.string(), false);
    (void)database->execute_batch("BEGIN");
    for (int i = 0; i < kStoredTerms; ++i) {
        (void)database->execute(
            "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, "
            "user_modified, vocab_set) VALUES (?1, ?2, '[\"one\"]', 'general', 0, 'general', "
            "'2024-01-01T00:00:00+00:00', 0, ?3)",
            "id-" + std::to_string(i), "stored term " + std::to_string(i), i % 10 == 0 ? "Clinic" : "");
    }
    (void)database->execute("INSERT INTO vocab_sets (name, active, created_at) VALUES ('Clinic', 1, 'c')");
    (void)database->execute_batch("COMMIT");
    return database;
}

struct ReadTimes {
    std::vector<double> alone;
    std::vector<double> during;
};

void report(benchmark::State& state, std::vector<double> times, const std::string& name) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["max_" + name] = times.back();
    state.counters["p99_" + name] = times[times.size() * 99 / 100];
    state.counters["median_" + name] = times[times.size() / 2];
}

void BM_ReadWaitDuringImport(benchmark::State& state) {
    const bool read_connections = state.range(0) == 1;
    const int reader_count = state.range(0) == 2 ? 0 : kReaders;
    const std::string list = word_list();
    const auto* entry = mt::commands::command_table().find("list_vocab_sets");
    const auto* probe = mt::commands::command_table().find("list_voice_commands");
    ReadTimes all;
    ReadTimes waits;
    double apply_ms = 0;
    for (auto _ : state) {
        const fs::path file = bench_folder() / "read_wait.db";
        mt::app::AppHandle app;
        app.state = AppState::create();
        app.state->database->set(stored_dictionary(file));
        if (read_connections) app.state->database_readers->open(file.string(), [] { return std::chrono::system_clock::now(); });
        const WithDatabase writer = [cell = app.state->database](const DatabaseWork& work) {
            cell->with([&](std::shared_ptr<Database>& database) { work(database.get()); });
        };
        vocab_import::ImportReviewSlot slot;
        auto preview = vocab_import::vocab_import_preview(
            slot, {.with_database = writer, .run_blocking = vocab_import::run_in_place(), .is_english_word = {}},
            list, {"general"});
        if (!preview) {
            state.SkipWithError(preview.error().c_str());
            break;
        }
        const mt::commands::CommandContext context{&app, "main"};
        std::atomic<bool> applying{false};
        std::atomic<bool> reading{true};
        std::vector<ReadTimes> read_times(reader_count + 1);
        std::vector<std::thread> readers;
        for (int r = 0; r < (reader_count > 0 ? reader_count + 1 : 0); ++r) {
            readers.emplace_back([&, r] {
                const auto* read = r == reader_count ? probe : entry;
                while (reading.load()) {
                    const bool during = applying.load();
                    const auto start = Clock::now();
                    auto reply = read->invoke(context, nlohmann::json::object());
                    benchmark::DoNotOptimize(reply);
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    (during ? read_times[r].during : read_times[r].alone).push_back(ms);
                }
            });
        }
        if (reader_count > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
        applying = true;
        const auto start = Clock::now();
        auto applied = vocab_import::vocab_import_apply(
            slot, {.with_database = writer, .with_engine = [](const auto& work) { work(nullptr); },
                   .vocab_sets_changed = [] {}},
            {.token = (*preview)["token"], .category = "general"});
        apply_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        reading = false;
        for (auto& reader : readers) reader.join();
        if (!applied || applied->added != kImportedTerms) {
            state.SkipWithError("the import did not add every term");
            break;
        }
        for (int r = 0; r < reader_count + 1; ++r) {
            ReadTimes& into = r == reader_count ? waits : all;
            into.alone.insert(into.alone.end(), read_times[r].alone.begin(), read_times[r].alone.end());
            into.during.insert(into.during.end(), read_times[r].during.begin(), read_times[r].during.end());
        }
    }
    state.counters["reads"] = static_cast<double>(all.during.size());
    report(state, all.during, "read_ms");
    report(state, all.alone, "read_ms_alone");
    report(state, waits.during, "wait_ms");
    report(state, waits.alone, "wait_ms_alone");
    state.counters["apply_ms"] = benchmark::Counter(apply_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadWaitDuringImport)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
