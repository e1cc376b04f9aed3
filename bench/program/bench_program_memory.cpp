// The back end's resident memory at engine start: the program started headless on the
// simulated desktop with the 8 MB generated tiny English model as its base model, its resident
// set read from /proc once its page address is printed (the start) and again, at its highest
// over a few seconds, after `initialize_engine` has answered (the engine ready, the correction
// warm-up done). The figure to watch is the growth over the model file's size. Build it
// Release: the sanitizers' shadow memory and quarantine alone add hundreds of megabytes.
#include "build_paths.h"
#include "support/program_process.h"
#include "support/test_files.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

double resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

double highest_resident_mib(pid_t pid, std::chrono::seconds over) {
    double highest = 0.0;
    for (const auto until = std::chrono::steady_clock::now() + over; std::chrono::steady_clock::now() < until;) {
        highest = std::max(highest, resident_mib(pid));
        std::this_thread::sleep_for(250ms);
    }
    return highest;
}

void BM_ProgramMemoryAtEngineStart(benchmark::State& state) {
    const fs::path model = fs::path(MT_BINARY_DIR) / "engine-fixtures" / "whisper-tiny-en.bin";
    for (auto _ : state) {
        mt::testing::TemporaryFolder root;
        const fs::path models = root.path() / "data" / "com.marrowtindle.healthcare" / "models";
        fs::create_directories(models);
        fs::copy_file(model, models / "ggml-base.en.bin");
        mt::testing::Program program(root.path(), {"--platform=sim"});
        const auto window = mt::testing::parse_url_line(program.read_line(120s));
        if (!window) {
            state.SkipWithError("the program printed no page address");
            return;
        }
        const double started = highest_resident_mib(program.pid(), 2s);
        httplib::Client client("127.0.0.1", window->port);
        client.set_read_timeout(600s);
        const auto answer =
            client.Post("/invoke/initialize_engine", {{"X-Window-Token", window->token}}, "{}", "application/json");
        if (!answer || answer->body != "null") {
            state.SkipWithError("initialize_engine failed");
            return;
        }
        const double ready = highest_resident_mib(program.pid(), 5s);
        const double model_mib = static_cast<double>(fs::file_size(model)) / (1 << 20);
        state.counters["start_MiB"] = started;
        state.counters["ready_MiB"] = ready;
        state.counters["growth_over_model_MiB"] = ready - started - model_mib;
    }
}

}  // namespace

BENCHMARK(BM_ProgramMemoryAtEngineStart)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
