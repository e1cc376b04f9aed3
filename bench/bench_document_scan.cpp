// The document scan over a generated folder of text and Markdown files (fixed seed): the whole
// scan, the finder's throughput on its own, progress events per file, the latency of a cancel,
// and peak memory. Run with OMP_THREAD_LIMIT=1.
#include "platform/document_readers.h"
#include "services/document_terms/document_scan.h"
#include "services/text/word_lists.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "peak_memory.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace dt = mt::services::document_terms;

constexpr int kTextFiles = 120;

// Prose with names, case names, acronyms and rare words among common ones.
std::string generated_text(std::mt19937& random, std::size_t bytes) {
    static const std::vector<std::string> words{
        "the", "patient", "was", "seen", "by", "Dr", "Okonkwo", "at", "St", "Brigid's", "for", "COPD", "and",
        "hyperlipidaemia", "after", "the", "hearing", "in", "Smith", "v", "Jones", "counsel", "filed", "an",
        "amicus", "brief", "with", "the", "FDIC", "regarding", "subrogation", "of", "the", "policy", "Marrowfield",
        "Holdings", "reported", "EBITDA", "growth", "while", "tachycardia", "resolved", "overnight"};
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::string text;
    text.reserve(bytes + 32);
    for (int n = 0; text.size() < bytes; ++n) {
        text += words[pick(random)];
        text += n % 17 == 16 ? ".\n" : " ";
    }
    return text;
}

struct Folder {
    fs::path root;
    std::vector<std::string> paths;
    std::uint64_t bytes = 0;
};

const Folder& text_folder() {
    static const Folder folder = [] {
        Folder made{fs::temp_directory_path() / fmt::format("mt-bench-docs-{}", ::getpid()), {}, 0};
        fs::create_directories(made.root);
        std::mt19937 random(20260501);
        std::uniform_int_distribution<std::size_t> size(2'000, 120'000);
        for (int i = 0; i < kTextFiles; ++i) {
            const fs::path path = made.root / fmt::format("note-{:03}.{}", i, i % 3 == 0 ? "md" : "txt");
            const std::string text = generated_text(random, size(random));
            std::ofstream(path, std::ios::binary) << text;
            made.paths.push_back(path.string());
            made.bytes += text.size();
        }
        return made;
    }();
    return folder;
}

dt::ScanLinks links(dt::ProgressSink progress) {
    const auto& readers = mt::platform::document_readers("linux");
    return {.with_database = {},
            .readers = {*readers.pdf, *readers.pictures, *readers.recognizer},
            .progress = std::move(progress),
            .is_english_word = mt::services::text::is_english_word,
            .run_blocking = [](const std::function<void()>& job) {
                job();
                return true;
            }};
}

void BM_ScanTextFiles(benchmark::State& state) {
    const Folder& folder = text_folder();
    std::uint64_t events = 0;
    std::size_t candidates = 0;
    for (auto _ : state) {
        events = 0;
        dt::scan_cancel().store(false);
        const auto result = dt::scan_documents_worker(folder.paths, {}, {}, links([&](const dt::DocTermsProgress&) {
                                                          ++events;
                                                      }));
        candidates = result.candidates.size();
    }
    state.counters["files"] = kTextFiles;
    state.counters["candidates"] = double(candidates);
    state.counters["events_per_file"] = double(events) / kTextFiles;
    state.counters["peak_rss_mib"] = double(peak_rss_kib()) / 1024;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folder.bytes));
}
BENCHMARK(BM_ScanTextFiles)->Unit(benchmark::kMillisecond);

void BM_CandidateFinder(benchmark::State& state) {
    std::mt19937 random(7);
    const std::string page = generated_text(random, 4u << 20);
    for (auto _ : state) {
        dt::CandidateFinder finder(mt::services::text::is_english_word);
        benchmark::DoNotOptimize(finder.add_page(page, false));
        finder.next_file();
        benchmark::DoNotOptimize(std::move(finder).finish({}, {}));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_CandidateFinder)->Unit(benchmark::kMillisecond);

// From the cancel request, made at the first progress event after a third of the files, to
// the scan's return.
void BM_CancelLatency(benchmark::State& state) {
    const Folder& folder = text_folder();
    double worst_ms = 0;
    for (auto _ : state) {
        dt::scan_cancel().store(false);
        std::uint64_t events = 0;
        std::chrono::steady_clock::time_point asked;
        const auto result = dt::scan_documents_worker(folder.paths, {}, {}, links([&](const dt::DocTermsProgress&) {
                                                          if (++events == kTextFiles / 3) {
                                                              asked = std::chrono::steady_clock::now();
                                                              dt::scan_cancel().store(true);
                                                          }
                                                      }));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
        if (!result.cancelled) state.SkipWithError("the scan was not cancelled");
        worst_ms = std::max(worst_ms, ms);
    }
    dt::scan_cancel().store(false);
    state.counters["worst_cancel_ms"] = worst_ms;
}
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
