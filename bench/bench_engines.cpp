// Speech-engine benchmarks on generated models with random weights:
//  - a capped decode of a tiny.en-shaped Whisper model through the program's engine against the
//    bare library call with the same parameters on the same audio (the ratio is the engine's
//    overhead);
//  - the Parakeet path's real-time factor on a compute-heavy generated encoder;
//  - a reload of the main engine after an idle unload, with the tiny English model as the base
//    model, through engine management on the simulated platform.
//  - the engine load's warm-up (one second of silence) and a 3 s final decode at 1, 4 and 8
//    threads, on a quiet machine and beside a CPU hog (a spinning thread per processor);
//  - a 10 s take's stop-to-text on the base.en shape (148 MB, the model every computer starts
//    on): the take's final decode (beam search) through the program's engine at the program's
//    thread count, against the bare library with the same parameters at that count and at 1, 4
//    and 8 threads, quiet and beside the hog. The program's own figure at 1, 4 or 8 threads
//    comes from a run under `taskset -c 0`, `0-3` or `0-7` (it uses one thread per physical
//    core it may run on, at most 8). The portable prebuilt build (named through
//    MARROWTINDLE_WHISPER_LIBRARY) has no parallel sections: its thread counts all cost the same.
//  - the resident memory of the live preview's kept decoding state, beside the main engine's
//    fresh state of each decode, for the 8 MB generated model and the tiny.en shape (run each
//    argument in a process of its own: the allocator keeps what an earlier one freed).
// The whisper build, its file of ggml processor code and its SIMD flags appear in its load line
// in the log.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app/wiring/engine_wiring.h"
#include "bench_fixtures.h"
#include "platform/sherpa_library.h"
#include "services/app_config/app_config.h"
#include "services/engines/engine_reload.h"
#include "services/engines/idle_unload.h"
#include "platform/whisper_library.h"
#include "services/engines/parakeet_engine.h"
#include "services/engines/whisper_decode_params.h"
#include "services/engines/whisper_engine.h"

namespace {

using namespace mt;

using bench::engine_fixture;

std::vector<float> speech_clip(double seconds) { return bench::repeated_speech(seconds); }

const platform::WhisperFunctions& whisper() {
    static const platform::WhisperLibrary* library = [] {
        auto loaded = platform::whisper_library();
        if (!loaded) throw std::runtime_error(loaded.error());
        return *loaded;
    }();
    return library->functions;
}

services::WhisperEngine& tiny_en_engine() {
    static auto engine = [] {
        auto loaded = services::WhisperEngine::load(whisper(), engine_fixture("whisper-tiny-en-shape.bin"), {});
        if (!loaded) throw std::runtime_error(loaded.error().display());
        return std::move(*loaded);
    }();
    return *engine;
}

// A generated model as a bare library context, on the processor.
platform::whisper_context* bare_context(const char* model) {
    const auto& f = whisper();
    auto params = f.whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    return f.whisper_init_from_file_with_params_no_state(engine_fixture(model).c_str(), params);
}

platform::whisper_context* tiny_en_context() { return bare_context("whisper-tiny-en-shape.bin"); }

void BM_WhisperCappedDecode_Engine(benchmark::State& state) {
    auto& engine = tiny_en_engine();
    const auto audio = speech_clip(4.0);
    for (auto _ : state) benchmark::DoNotOptimize(engine.transcribe_capped(audio));
    state.counters["audio_s"] = 4.0;
}

void BM_WhisperCappedDecode_BareLibrary(benchmark::State& state) {
    const auto& f = whisper();
    auto* context = tiny_en_context();
    const auto audio = speech_clip(4.0);
    services::DecodeRequest request{services::DecodePath::Quick, audio.size(), true,
                                    services::capped_audio_ctx(audio.size()), true, "en", nullptr};
    const auto full = services::decode_params(f, request);
    for (auto _ : state) {
        auto* decode_state = f.whisper_init_state(context);
        benchmark::DoNotOptimize(f.whisper_full_with_state(context, decode_state, full, audio.data(),
                                                           static_cast<int>(audio.size())));
        f.whisper_free_state(decode_state);
    }
    f.whisper_free(context);
    state.counters["audio_s"] = 4.0;
}

// One spinning thread per processor for as long as it lives.
class CpuHog {
  public:
    CpuHog() {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
            threads_.emplace_back([this] {
                std::uint64_t spin = 0;
                while (!done_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++spin);
            });
        }
    }
    ~CpuHog() {
        done_ = true;
        for (auto& thread : threads_) thread.join();
    }
    CpuHog(const CpuHog&) = delete;
    CpuHog& operator=(const CpuHog&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::vector<std::thread> threads_;
};

// Args: threads, beside a hog (0/1), what (0 the warm-up, 1 a 3 s final decode).
void BM_WhisperThreads(benchmark::State& state) {
    const auto& f = whisper();
    auto* context = tiny_en_context();
    const bool warm_up = state.range(2) == 0;
    const auto audio = warm_up ? std::vector<float>(16000, 0.0f) : speech_clip(3.0);
    const services::DecodeRequest request{warm_up ? services::DecodePath::Quick : services::DecodePath::LongChunk,
                                          audio.size(), false, 0, true, "en", nullptr};
    auto full = services::decode_params(f, request);
    full.n_threads = static_cast<int>(state.range(0));
    std::optional<CpuHog> hog;
    if (state.range(1) != 0) hog.emplace();
    for (auto _ : state) {
        auto* decode_state = f.whisper_init_state(context);
        benchmark::DoNotOptimize(f.whisper_full_with_state(context, decode_state, full, audio.data(),
                                                           static_cast<int>(audio.size())));
        f.whisper_free_state(decode_state);
    }
    hog.reset();
    f.whisper_free(context);
    state.SetLabel(std::string(warm_up ? "warm-up" : "3 s decode") + (state.range(1) != 0 ? ", beside a hog" : ", quiet"));
}

constexpr double kTakeSeconds = 10.0;

// The take's final decode through the program's engine: what the finishing run waits for.
void BM_WhisperBaseStopToText_Engine(benchmark::State& state) {
    static auto engine = [] {
        auto loaded = services::WhisperEngine::load(whisper(), engine_fixture("whisper-base-en-shape.bin"), {});
        if (!loaded) throw std::runtime_error(loaded.error().display());
        return std::move(*loaded);
    }();
    const auto audio = speech_clip(kTakeSeconds);
    for (auto _ : state) {
        if (!engine->transcribe_long(audio)) state.SkipWithError("the final decode failed");
    }
    state.counters["threads"] = services::decode_thread_count();
    state.counters["audio_s"] = kTakeSeconds;
}

// Args: threads (0: the program's count), beside a hog (0/1). The same decode's parameters (the
// engine has no dictionary prompt here), straight into the library.
void BM_WhisperBaseStopToText_BareLibrary(benchmark::State& state) {
    const auto& f = whisper();
    static platform::whisper_context* context = bare_context("whisper-base-en-shape.bin");
    const auto audio = speech_clip(kTakeSeconds);
    const services::DecodeRequest request{services::DecodePath::LongChunk, audio.size(), false, 0, true, "en",
                                          nullptr};
    auto full = services::decode_params(f, request);
    if (state.range(0) != 0) full.n_threads = static_cast<int>(state.range(0));
    std::optional<CpuHog> hog;
    if (state.range(1) != 0) hog.emplace();
    for (auto _ : state) {
        auto* decode_state = f.whisper_init_state(context);
        if (f.whisper_full_with_state(context, decode_state, full, audio.data(), static_cast<int>(audio.size())) != 0)
            state.SkipWithError("the final decode failed");
        f.whisper_free_state(decode_state);
    }
    hog.reset();
    state.counters["threads"] = full.n_threads;
    state.SetLabel(state.range(1) != 0 ? "beside a hog" : "quiet");
}

void BM_ParakeetWindowedDecode_HeavyEncoder(benchmark::State& state) {
    auto library = platform::sherpa_library();
    if (!library) {
        state.SkipWithError(library.error().c_str());
        return;
    }
    auto engine = services::ParakeetEngine::create(**library, engine_fixture("sherpa-heavy/heavy-parakeet"), "v2", 8);
    if (!engine) {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    const double seconds = 60.0;
    const auto audio = speech_clip(seconds);
    double decoding = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize((*engine)->transcribe(audio));
        decoding += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["real_time_factor"] = decoding / (seconds * static_cast<double>(state.iterations()));
}

void BM_ReloadAfterIdleUnload(benchmark::State& state) {
    const auto root = std::filesystem::temp_directory_path() / "marrowtindle-bench-reload";
    std::filesystem::remove_all(root);
    platform::SimOptions options;
    options.folders_root = root;
    app::AppHandle app;
    app.platform = platform::make_sim_platform(options);
    app.config = services::app_config::app_config();
    app.state = services::AppState::create();
    app.runtime = std::make_unique<app::AsyncRuntime>(1, 1);
    const auto models = *app.app_data_dir() / "models";
    std::filesystem::create_directories(models);
    std::filesystem::copy_file(engine_fixture("whisper-tiny-en.bin"), models / "ggml-base.en.bin");
    const auto host = app::engine_host(app);
    services::change_reload_config(*host->cells.engine_reload_config, [&](services::EngineReloadConfig& config) {
        config.model_path = models / "ggml-base.en.bin";
        config.language = "en";
    });
    host->cells.idle_unload_disabled->store(false);
    for (auto _ : state) {
        state.PauseTiming();
        // Loaded and idle for five minutes: the tick drops it, the next take reloads it.
        if (!host->cells.main_engine->get()) (void)services::reload_engine(*host);
        host->cells.last_engine_use->store(host->unix_now() - services::kIdleUnloadSecs);
        if (!services::idle_unload_tick(*host)) {
            state.SkipWithError("the engine was not unloaded");
            break;
        }
        state.ResumeTiming();
        if (auto reloaded = services::reload_engine(*host); !reloaded) state.SkipWithError(reloaded.error().c_str());
    }
    host->cells.main_engine->set(nullptr);
    app.runtime->stop();
    std::filesystem::remove_all(root);
}

double resident_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

// Arg: the model (0 the 8 MB generated one, 1 the tiny.en shape). An 8 s window, as the live
// preview decodes it: once on the main engine (its state freed after), then on a preview
// engine (its state kept), then both at once with the finishing run's decode.
void BM_PreviewStateResident(benchmark::State& state) {
    const std::string model = state.range(0) != 0 ? "whisper-tiny-en-shape.bin" : "whisper-tiny-en.bin";
    const auto window = speech_clip(8.0);
    for (auto _ : state) {
        auto loaded = services::WhisperEngine::load(whisper(), engine_fixture(model), {});
        if (!loaded) throw std::runtime_error(loaded.error().display());
        auto& engine = **loaded;
        const double after_load = resident_mib();
        if (!engine.transcribe_capped(window)) state.SkipWithError("the main engine's decode failed");
        const double after_main = resident_mib();
        const auto preview = engine.preview_engine();
        if (!preview || !preview->transcribe_capped(window)) state.SkipWithError("the preview's decode failed");
        const double kept = resident_mib();
        std::thread beside([&] { (void)preview->transcribe_capped(window); });
        (void)engine.transcribe_long(window);
        beside.join();
        const double both = resident_mib();
        state.counters["after_load_MiB"] = after_load;
        state.counters["after_main_decode_MiB"] = after_main;
        state.counters["kept_state_MiB"] = kept - after_main;
        state.counters["after_both_at_once_MiB"] = both;
    }
    state.SetLabel(model);
}

}  // namespace

BENCHMARK(BM_ReloadAfterIdleUnload)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WhisperCappedDecode_BareLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WhisperCappedDecode_Engine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WhisperThreads)->ArgsProduct({{1, 4, 8}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_WhisperBaseStopToText_Engine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WhisperBaseStopToText_BareLibrary)
    ->ArgsProduct({{0, 1, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_PreviewStateResident)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParakeetWindowedDecode_HeavyEncoder)->Unit(benchmark::kMillisecond)->Iterations(3);
