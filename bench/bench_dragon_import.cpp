// A Dragon export at the limits (about 50 MB, 20,000 commands): the preview (read, decode,
// parse, convert) and the apply of every item in one transaction on a real database file.
#include "services/database/database.h"
#include "services/dragon_commands/dragon_commands_file.h"
#include "services/dragon_commands/dragon_review.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>

#include "peak_memory.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

namespace dragon = mt::services::dragon;

// With a 2,400-character filler in each command, the bodies alone come to 48 MB.
constexpr std::size_t kCommands = 20'000;

// The process id in the name keeps runs going on at the same time out of each other's files.
std::filesystem::path bench_folder() {
    auto folder = std::filesystem::temp_directory_path() / fmt::format("mt-bench-dragon-{}", ::getpid());
    std::filesystem::create_directories(folder);
    return folder;
}

// Half auto-texts, half Step-by-step commands, each with a long body to reach about 50 MB.
std::string write_export(const std::filesystem::path& folder) {
    const std::string path = (folder / "MyCommands.xml").string();
    // The stream is closed on return, so the caller can measure the file and read it whole.
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MyCommands><Commands type=\"global\">";
    const std::string filler(2400, 'x');
    for (std::size_t i = 0; i < kCommands; ++i) {
        // Even numbers become auto-texts and odd ones scripts, 10,000 of each. The index in the
        // name keeps every command's name distinct.
        if (i % 2 == 0) {
            out << "<Command name=\"note number " << i << "\"><contents type=\"TEXT-GRAPHICS\"/>"
                << "<TEXT><![CDATA[Seen today [Patient Name] " << filler << "]]></TEXT></Command>";
        } else {
            out << "<Command name=\"step number " << i << "\"><contents type=\"DVC_SCRIPT\"><![CDATA["
                << "TypeText \"" << filler << "\"\nSendKeys \"{Tab}\"\n]]></contents></Command>";
        }
    }
    out << "</Commands></MyCommands>";
    return path;
}

// The export is written once, before the loop; the database, its lock and the review state are
// made anew in each iteration with the timer paused.
void BM_DragonPreviewAndApply(benchmark::State& state) {
    const auto folder = bench_folder();
    const std::string path = write_export(folder);
    const double file_mib = double(std::filesystem::file_size(path)) / (1024 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        // Starts from an empty database, so no commands from an earlier iteration are there when
        // the import is applied.
        std::filesystem::remove(folder / "marrowtindle.db");
        auto database = mt::services::open_database_file((folder / "marrowtindle.db").string(), false).value();
        std::mutex lock;
        // Lends the database to one piece of work at a time, holding the lock until that work
        // returns. Preview and apply both go through it.
        const mt::services::WithDatabase cell = [&](const mt::services::DatabaseWork& work) {
            std::lock_guard held(lock);
            work(database.get());
        };
        dragon::DragonReviewState review;
        // Read before the preview as a baseline: the file's text and the parsed commands are not
        // yet in memory.
        const long rss_before = peak_rss_kib();
        state.ResumeTiming();

        const auto started = std::chrono::steady_clock::now();
        auto preview = dragon::dragon_import_preview(review, cell, path, dragon::read_dragon_commands_file);
        // One clock reading ends the preview and starts the apply, so the two times add up to the
        // whole and filling the id list counts towards the apply.
        const auto previewed = std::chrono::steady_clock::now();
        if (!preview) state.SkipWithError(preview.error().c_str());
        std::vector<std::uint64_t> ids(kCommands);
        // Fills in 0 to 19,999, one id for each command in the export.
        std::iota(ids.begin(), ids.end(), 0);
        // The token from the preview and the same review state tie this apply to the commands just
        // previewed.
        auto applied = dragon::dragon_import_apply(review, cell, preview->token, ids, nullptr);
        const auto done = std::chrono::steady_clock::now();
        if (!applied) state.SkipWithError(applied.error().c_str());

        state.counters["preview_s"] = std::chrono::duration<double>(previewed - started).count();
        state.counters["apply_s"] = std::chrono::duration<double>(done - previewed).count();
        state.counters["added"] = double(applied->added.size());
        state.counters["file_MiB"] = file_mib;
        state.counters["peak_rss_MiB"] = double(peak_rss_kib()) / 1024;
        state.counters["peak_rss_before_MiB"] = double(rss_before) / 1024;
    }
    // The database handle went out of scope with the loop body, so the folder can go with the
    // export and the database in it.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DragonPreviewAndApply)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
