// The back end's resident memory at engine start: the program started headless on the
// simulated desktop with the 8 MB generated tiny English model as its base model, its resident
// set read from /proc once its page address is printed (the start) and again, at its highest
// over a few seconds, after `initialize_engine` has answered (the engine ready, the correction
// warm-up done). The figure to watch is the growth over the model file's size. With argument
// 1 the program then records a hot-key take with the live preview on for ten seconds (the
// simulated microphone plays the test speech over and over) and the figures include the live
// preview's own decoding state, at its highest during the take and after its finishing run.
// Build it Release: the sanitizers' shadow memory and quarantine alone add hundreds of
// megabytes.
#include "support/build_paths.h"
#include "support/program_process.h"
#include "support/test_files.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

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

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_ProgramMemoryAtEngineStart(benchmark::State& state) {
    const bool take = state.range(0) != 0;
    const fs::path fixtures = fs::path(MT_BINARY_DIR) / "engine-fixtures";
    const fs::path model = fixtures / "whisper-tiny-en.bin";
    for (auto _ : state) {
        mt::testing::TemporaryFolder root;
        const fs::path models = root.path() / "data" / "com.marrowtindle.healthcare" / "models";
        fs::create_directories(models);
        fs::copy_file(model, models / "ggml-base.en.bin");
        std::vector<std::string> microphone;
        if (take) {
            microphone = {"MARROWTINDLE_SIM_MICROPHONE=" + (fixtures / "speech-48k.wav").string(),
                          "MARROWTINDLE_SIM_MICROPHONE_LOOP=1"};
        }
        mt::testing::Program program(root.path(), {"--platform=sim"}, microphone);
        const auto window =
            mt::testing::parse_url_line(program.read_line("the main window's address"));
        if (!window) {
            state.SkipWithError("the program printed no page address");
            return;
        }
        const double started = highest_resident_mib(program.pid(), 2s);
        httplib::Client client("127.0.0.1", window->port);
        client.set_read_timeout(600s);
        const auto invoke = [&](const std::string& command, const std::string& body) {
            return client.Post("/invoke/" + command, {{"X-Window-Token", window->token}}, body, "application/json");
        };
        const auto answer = invoke("initialize_engine", "{}");
        if (!answer || answer->body != "null") {
            state.SkipWithError("initialize_engine failed");
            return;
        }
        const double ready = highest_resident_mib(program.pid(), 5s);
        const double model_mib = static_cast<double>(fs::file_size(model)) / (1 << 20);
        state.counters["start_MiB"] = started;
        state.counters["ready_MiB"] = ready;
        state.counters["growth_over_model_MiB"] = ready - started - model_mib;
        if (!take) continue;
        const auto recording = invoke("start_recording", R"({"systemRecording": true})");
        if (!recording || recording->body != "null") {
            state.SkipWithError("start_recording failed");
            return;
        }
        const double during = highest_resident_mib(program.pid(), 10s);
        const auto stopped = invoke("stop_recording_and_transcribe", "{}");
        if (!stopped || stopped->status != 200) {
            state.SkipWithError("stop_recording_and_transcribe failed");
            return;
        }
        const double after = highest_resident_mib(program.pid(), 3s);
        const std::string log = read_text(root.path() / "state" / "Marrowtindle" / "logs" / "marrowtindle.log");
        state.counters["take_MiB"] = during;
        state.counters["after_take_MiB"] = after;
        state.counters["take_growth_over_model_MiB"] = std::max(during, after) - started - model_mib;
        state.counters["preview_state_made"] = log.find("Live preview state created") != std::string::npos ? 1 : 0;
    }
}

}  // namespace

BENCHMARK(BM_ProgramMemoryAtEngineStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
