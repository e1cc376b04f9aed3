// Model-download benchmarks on the loopback address over TLS:
//  - a 1 GB file fetched whole: throughput, memory growth and progress events per second;
//  - the same file resumed after a cut at half way: how much of it the second request fetched;
//  - the SHA-256 of a 1 GB file.
#include <benchmark/benchmark.h>

#include "bench_fixtures.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "../tests/support/tls_test_server.h"
#include "services/engines/download_model_file.h"
#include "services/engines/model_files.h"

namespace {

using namespace mt;
namespace fs = std::filesystem;

// A decimal gigabyte, so the half-way cut falls at byte 500,000,000 and dividing by 1e6 gives
// 1,000 MB.
constexpr uint64_t kFileSize = 1'000'000'000;

// Reads the VmRSS figure in KiB: stol skips the blanks after the colon and stops at the unit.
// Returns 0 if the line is not found.
long resident_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

struct Workspace {
    Workspace() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/mt-bench-downloads-XXXXXX";
        folder = mkdtemp(pattern);
        source = folder / "source.bin";
        std::ofstream out(source, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
        // Takes 954 writes: 953 full blocks of 1,048,576 bytes, then a last one that min trims to
        // 707,072, so the file holds exactly kFileSize bytes.
        for (uint64_t written = 0; written < kFileSize; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), kFileSize - written)));
        }
    }
    ~Workspace() { fs::remove_all(folder); }
    fs::path folder, source;
};

// The first call writes the source file; later calls in the process share it, and the folder is
// removed when statics are destroyed at exit.
Workspace& workspace() {
    static Workspace instance;
    return instance;
}

// Serves the source file with ranges; the first request of a run may be cut at half way.
struct SourceServer {
    // The handler captures this, so the object must stay in place for as long as the server can
    // take requests.
    explicit SourceServer(bool cut_first)
        : fd(::open(workspace().source.c_str(), O_RDONLY)),
          server(workspace().folder, [this, cut_first](const httplib::Request& request, httplib::Response& response) {
              uint64_t from = 0;
              const auto range = request.get_header_value("Range");
              if (range.rfind("bytes=", 0) == 0) {
                  // Only the start of the range is read: "bytes=500000000-" gives 500000000, and
                  // the answer then runs to the end of the file.
                  from = std::stoull(range.substr(6));
                  response.status = 206;
                  response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                           std::to_string(kFileSize - 1) + "/" + std::to_string(kFileSize));
              }
              // The increment comes before the && so that every request is counted, in runs
              // without a cut too.
              const bool cut = requests++ == 0 && cut_first;
              response.set_content_provider(
                  kFileSize - from, "application/octet-stream",
                  [this, from, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                      // Returning false ends the response short of its announced length. With full
                      // 65,536-byte reads, the first offset past half way is 500,039,680.
                      if (cut && offset >= kFileSize / 2) return false;
                      char buffer[65536];
                      // The offset counts from the start of this response, so the range start is
                      // added. pread leaves the descriptor's position alone, so requests can share
                      // it.
                      const auto n = ::pread(fd, buffer, std::min(length, sizeof buffer), static_cast<off_t>(from + offset));
                      if (n <= 0) return false;
                      sent += static_cast<uint64_t>(n);
                      sink.write(buffer, static_cast<std::size_t>(n));
                      return true;
                  });
          }) {}
    ~SourceServer() { ::close(fd); }

    int fd;
    std::atomic<int> requests{0};
    std::atomic<uint64_t> sent{0};
    // Declared last because members are built in order: the descriptor and both counters must
    // exist before the handler can run.
    testing::TlsTestServer server;
};

// Each iteration gets a new server, scheduler and event count, set up with the timer paused, and
// no file at the destination.
void run_download(benchmark::State& state, bool cut_first) {
    const auto destination = workspace().folder / "downloaded.bin";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(destination);
        SourceServer source(cut_first);
        bench::RealClockScheduler tasks;
        std::atomic<uint64_t> downloading_events{0};
        services::DownloadServices services;
        services.tasks = &tasks;
        services.trust_anchor_file = source.server.trust_anchor();
        services.emit = [&](std::string_view, const nlohmann::ordered_json& payload) {
            if (payload["status"].get<std::string>().rfind("Downloading ", 0) == 0) ++downloading_events;
        };
        // The server runs in this process, so its own memory growth is part of the difference
        // taken later.
        const long rss_before = resident_kib();
        state.ResumeTiming();
        // A separate stopwatch, because the benchmark's own time includes the retry pause, which
        // the rates below leave out.
        const auto started = std::chrono::steady_clock::now();
        auto result = services::download_model_file("bench.bin", destination, services, {source.server.url("/bench.bin")},
                                                    1'000'000, std::nullopt);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.PauseTiming();
        if (!result) state.SkipWithError(result.error().c_str());
        // A cut run that takes 7 s in all counts as 2 s of transfer, hence 500 MB/s.
        const double waited = cut_first ? 5.0 : 0.0;  // the pause before the second attempt
        state.counters["MB_per_s"] = static_cast<double>(kFileSize) / 1e6 / (seconds - waited);
        state.counters["rss_growth_MiB"] = static_cast<double>(resident_kib() - rss_before) / 1024.0;
        state.counters["events_per_s"] = static_cast<double>(downloading_events) / (seconds - waited);
        state.counters["requests"] = source.requests.load();
        // Summed over all requests: about 1,000 when the second continues from the cut, about
        // 1,500 if it starts over.
        state.counters["served_MB"] = static_cast<double>(source.sent.load()) / 1e6;
        // The next iteration begins with PauseTiming, which needs a running timer.
        state.ResumeTiming();
    }
}

void BM_Download1GB(benchmark::State& state) { run_download(state, false); }
void BM_Download1GBResumedAfterACut(benchmark::State& state) { run_download(state, true); }

void BM_Sha256Of1GB(benchmark::State& state) {
    for (auto _ : state) {
        auto digest = services::sha256_file_hex(workspace().source);
        if (!digest) state.SkipWithError(digest.error().c_str());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Real time, because much of the work happens on other threads or in waiting, which this thread's
// CPU time would not show.
BENCHMARK(BM_Download1GB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download1GBResumedAfterACut)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256Of1GB)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
