// The word-list import at its limits: a 50,000-row list with 20 misrecognitions a row, as CSV
// and as an xlsx workbook with shared strings, previewed and applied into a 60,000-row
// dictionary on disk (preview and apply reported apart); review pages of 200 over that review,
// with and without a search; the preview of a 200 MiB plain list; the peak memory of a
// 100 MiB own-export preview; and the reader's peak memory on a 200 MiB CSV of ordinary lines
// and of one line.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "services/database/database.h"
#include "services/text/word_lists.h"
#include "services/vocab_import/import_apply.h"
#include "services/vocab_import/import_review.h"
#include "services/vocab_import/vocab_file.h"

namespace {

using namespace mt::services;
using namespace mt::services::vocab_import;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

fs::path bench_folder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("mt_bench_vocab_import_" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

struct Dictionary {
    std::shared_ptr<Database> database;
    std::mutex cell;

    explicit Dictionary(const std::string& name) {
        const fs::path file = bench_folder() / name;
        fs::remove(file);
        database = *open_database_file(file.string(), false);
        (void)database->execute_batch("BEGIN");
        for (int i = 0; i < 60'000; ++i) {
            (void)database->execute(
                "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, "
                "user_modified, vocab_set) VALUES (?1, ?2, '[\"one\",\"two\"]', 'general', 0, 'general', "
                "'2024-01-01T00:00:00+00:00', 0, '')",
                "id-" + std::to_string(i), "existing term " + std::to_string(i));
        }
        (void)database->execute_batch("COMMIT");
    }
    dictionary::DictionaryLinks links() {
        return {.with_database =
                    [this](const DatabaseWork& work) {
                        std::lock_guard lock(cell);
                        work(database.get());
                    },
                .with_engine = [](const dictionary::EngineWork& work) { work(nullptr); },
                .vocab_sets_changed = [] {}};
    }
    PreviewLinks preview_links() {
        return {.with_database = links().with_database,
                .run_blocking = run_in_place(),
                .is_english_word = text::is_english_word};
    }
};

std::string row_term(int i) { return "Imported term " + std::to_string(i); }

std::string row_alternatives(int i, char separator) {
    std::string out;
    for (int a = 0; a < 20; ++a) {
        if (a > 0) out.push_back(separator);
        out += "heard " + std::to_string(i) + " as " + std::to_string(a);
    }
    return out;
}

const std::string& csv_file() {
    static const std::string path = [] {
        const fs::path file = bench_folder() / "list.csv";
        std::ofstream out(file);
        out << "Term,Alternatives\n";
        for (int i = 0; i < 50'000; ++i) out << row_term(i) << ",\"" << row_alternatives(i, ';') << "\"\n";
        return file.string();
    }();
    return path;
}

const std::string& xlsx_file() {
    static const std::string path = [] {
        const fs::path file = bench_folder() / "list.xlsx";
        const fs::path script = bench_folder() / "make.py";
        std::ofstream(script) << "import openpyxl\nwb = openpyxl.Workbook(write_only=True)\nws = wb.create_sheet()\n"
                                 "ws.append(['Term', 'Alternatives'])\n"
                                 "for i in range(50000):\n"
                                 "    ws.append(['Imported term %d' % i, ';'.join('heard %d as %d' % (i, a) "
                                 "for a in range(20))])\n"
                                 "wb.save('"
                              << file.string() << "')\n";
        if (std::system(("/usr/bin/python3 " + script.string()).c_str()) != 0) std::abort();
        return file.string();
    }();
    return path;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void preview_and_apply(benchmark::State& state, const std::string& path) {
    double preview_total_ms = 0;
    double apply_total_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Dictionary dictionary("apply.db");
        ImportReviewSlot slot;
        state.ResumeTiming();
        const auto start = Clock::now();
        auto preview = vocab_import_preview(slot, dictionary.preview_links(), path, {"general"});
        const double preview_ms = ms_since(start);
        if (!preview) state.SkipWithError(preview.error().c_str());
        const auto apply_start = Clock::now();
        auto applied = vocab_import_apply(slot, dictionary.links(),
                                          {.token = (*preview)["token"], .category = "general"});
        const double apply_ms = ms_since(apply_start);
        if (!applied || applied->added != 50'000) state.SkipWithError("apply failed");
        preview_total_ms += preview_ms;
        apply_total_ms += apply_ms;
    }
    // The mean of the iterations: one run on a loaded machine says little.
    state.counters["preview_ms"] = benchmark::Counter(preview_total_ms, benchmark::Counter::kAvgIterations);
    state.counters["apply_ms"] = benchmark::Counter(apply_total_ms, benchmark::Counter::kAvgIterations);
}

void BM_CsvPreviewAndApply(benchmark::State& state) { preview_and_apply(state, csv_file()); }
void BM_XlsxPreviewAndApply(benchmark::State& state) { preview_and_apply(state, xlsx_file()); }

void BM_ViewPage(benchmark::State& state) {
    static Dictionary dictionary("view.db");
    static ImportReviewSlot slot;
    static const std::string token = [] {
        auto preview = vocab_import_preview(slot, dictionary.preview_links(), csv_file(), {"general"});
        return std::string((*preview)["token"]);
    }();
    const bool search = state.range(0) != 0;
    std::uint64_t offset = 0;
    for (auto _ : state) {
        auto page = vocab_import_view(slot, {.token = token,
                                             .search = search ? std::optional<std::string>(" AS 1") : std::nullopt,
                                             .offset = offset,
                                             .limit = 200});
        benchmark::DoNotOptimize(page);
        offset = (offset + 200) % 50'000;
    }
}

void BM_PlainList200MiB(benchmark::State& state) {
    const fs::path file = bench_folder() / "plain.txt";
    {
        std::ofstream out(file);
        std::uint64_t written = 0;
        for (std::uint64_t i = 0; written + 32 <= kMaxVocabFileBytes; ++i) {
            const std::string line = "plainword" + std::to_string(i) + "\n";
            out << line;
            written += line.size();
        }
    }
    Dictionary dictionary("plain.db");
    for (auto _ : state) {
        ImportReviewSlot slot;
        auto preview = vocab_import_preview(slot, dictionary.preview_links(), file.string(), {"general"});
        if (!preview) state.SkipWithError(preview.error().c_str());
    }
    fs::remove(file);
}

std::uint64_t peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    }
    return 0;
}

void BM_OwnExport100MiBPeakMemory(benchmark::State& state) {
    const fs::path file = bench_folder() / "export.json";
    std::uint64_t bytes = 0;
    {
        std::ofstream out(file);
        out << "[\n";
        for (std::uint64_t i = 0; bytes < 100ull * 1024 * 1024; ++i) {
            const std::string entry = std::string(i ? ",\n" : "") + "  {\n    \"id\": \"" + std::to_string(i) +
                                      "\",\n    \"term\": \"export term " + std::to_string(i) +
                                      "\",\n    \"alternatives\": [\"first " + std::to_string(i) + "\", \"second\"],\n"
                                      "    \"category\": \"general\",\n    \"use_in_prompt\": false\n  }";
            out << entry;
            bytes += entry.size();
        }
        out << "\n]\n";
    }
    Dictionary dictionary("export.db");
    for (auto _ : state) {
        ImportReviewSlot slot;
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::uint64_t before = peak_rss_kib();
        auto preview = vocab_import_preview(slot, dictionary.preview_links(), file.string(), {"general"});
        if (!preview) state.SkipWithError(preview.error().c_str());
        state.counters["rows"] = double((*preview)["rows"]);
        state.counters["peak_growth_MiB"] = double(peak_rss_kib() - before) / 1024.0;
        state.counters["file_MiB"] = double(bytes) / (1024.0 * 1024.0);
    }
    fs::remove(file);
}

// A 200 MiB CSV read by the word-list reader: Arg(0) of ordinary lines (the rows past the
// 50,000-row limit are counted, not kept), Arg(1) of one line, which is refused as too long.
// The peak is the growth of the resident size while the reader runs.
void BM_Csv200MiBPeakMemory(benchmark::State& state) {
    const bool one_line = state.range(0) != 0;
    const fs::path file = bench_folder() / (one_line ? "one_line.csv" : "lines.csv");
    {
        std::ofstream out(file);
        std::uint64_t written = 0;
        if (!one_line) {
            out << "term,alternatives,category\n";
            written += 27;
        }
        for (std::uint64_t i = 0; written + 64 <= kMaxVocabFileBytes; ++i) {
            const std::string cells = "term" + std::to_string(i) + ",alt" + std::to_string(i) + ";other,general";
            out << cells << (one_line ? "," : "\n");
            written += cells.size() + 1;
        }
    }
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::uint64_t before = peak_rss_kib();
        auto read = read_vocab_file(file.string(), {"general"});
        state.counters["peak_growth_MiB"] = double(peak_rss_kib() - before) / 1024.0;
        if (one_line != !read) state.SkipWithError(read ? "the line was read" : read.error().c_str());
        state.counters["rows"] = read ? double(read->rows.size()) : 0.0;
        benchmark::DoNotOptimize(read);
    }
    fs::remove(file);
}

}  // namespace

BENCHMARK(BM_CsvPreviewAndApply)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XlsxPreviewAndApply)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainList200MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnExport100MiBPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Csv200MiBPeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
