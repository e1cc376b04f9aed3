// Stop-to-text latency of a dictation take's finishing run on a tiny.en-shaped generated Whisper
// model (random weights), against the bare engine decode of the same prepared audio: the
// ratio is what the run adds (audio preparation, clean-up, saving, the audit entry). The stop's
// fixed 400 ms tail comes before the run and is not part of either figure. A second pair times
// the first take's clean-up after an engine start with and without the correction warm-up, over
// the healthcare edition's built-in dictionary. The last one reports the peak memory of a
// 60-minute take's run with a scripted engine, which holds no model, so the figure is the run's
// own (a real decode of an hour takes far too long here). The stop figures time a take whose
// live preview is decoding a window when the stop comes: from the end of the stop's 400 ms
// pause to the finishing run holding the engine, with the preview decoding beside the main
// engine on its own state (as the program does), and for comparison holding the main engine,
// with the stop ending its decode or with the decode left to run to its end.
//
// Each decode costs at least one whole 30 s window of the encoder, whatever the audio's length:
// the bundled whisper build is single-threaded SSE2, so the tiny.en shape takes about 18 s of
// CPU for a 10 s take and the long road's chunks of a 60 s take about 67 s. Compare the CPU
// columns on a busy machine; the wall times follow the load.
#include "base/task_scheduler.h"
#include "bench_fixtures.h"
#include "platform/whisper_library.h"
#include "services/cleanup/database_cleanup_store.h"
#include "services/correction/vocabulary_correction_stages.h"
#include "services/database/database.h"
#include "services/dictionary/edition_preload.h"
#include "services/engines/decode_stop.h"
#include "services/engines/whisper_engine.h"
#include "services/live_words/preview_window_decode.h"
#include "services/takes/finishing_audio.h"
#include "services/takes/finishing_engine_wait.h"
#include "services/takes/scripted_take_engine.h"
#include "services/takes/take_stop.h"
#include "services/takes/transcribe_take.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fstream>
#include <future>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace mt;
using DatabaseCell = base::Cell<base::Guarded<std::shared_ptr<services::Database>>>;

using bench::engine_fixture;

// The spoken sentence with a second of silence after it, over and over, at 48 kHz.
std::vector<float> take_audio(double seconds) { return bench::repeated_speech(seconds, 48000); }

std::shared_ptr<services::SpeechEngine> load_engine(const std::string& model) {
    auto library = platform::whisper_library();
    if (!library) throw std::runtime_error(library.error());
    auto loaded = services::WhisperEngine::load((*library)->functions, engine_fixture(model), {});
    if (!loaded) throw std::runtime_error(loaded.error().display());
    return std::shared_ptr<services::SpeechEngine>(std::move(*loaded));
}

std::shared_ptr<services::SpeechEngine> tiny_en_engine() {
    static std::shared_ptr<services::SpeechEngine> engine = load_engine("whisper-tiny-en-shape.bin");
    return engine;
}

// The 8 MB generated model of the tests: tiny dimensions, so its encoder pass is short.
std::shared_ptr<services::SpeechEngine> small_generated_engine() {
    static std::shared_ptr<services::SpeechEngine> engine = load_engine("whisper-tiny-en.bin");
    return engine;
}

DatabaseCell open_database() {
    auto cell = std::make_shared<base::Guarded<std::shared_ptr<services::Database>>>();
    auto opened = services::open_database_file(":memory:", false);
    if (!opened) throw std::runtime_error(opened.error().text());
    cell->set(*opened);
    return cell;
}

services::correction::DatabaseSlotAccess slot_access(const DatabaseCell& cell) {
    return [cell](const std::function<void(services::Database*)>& work) {
        auto held = cell->lock();
        work(held->get());
    };
}

// One program's worth of finishing services over a database of its own.
struct Program {
    Program()
        : database(open_database()), store(slot_access(database)), correction(slot_access(database)) {
        main_engine->set(tiny_en_engine());
        services = services::FinishingServices{
            .tasks = &tasks,
            .cancel_requested = std::make_shared<std::atomic<bool>>(false),
            .live_typed_chars = std::make_shared<std::atomic<std::uint64_t>>(0),
            .cleanup = {.store = &store, .corrections = &correction.stages()},
            .paste_app_name = [] { return std::string(); },
            .audit_edition = [] { return std::string("general"); },
        };
    }

    services::FinishingInput input(std::shared_ptr<const std::vector<float>> samples) {
        services::FinishingInput in;
        in.emit = [](std::string_view, const nlohmann::ordered_json&) {};
        in.stop_pressed = tasks.now();
        in.duration_secs = static_cast<double>(samples->size()) / 48000.0;
        in.samples = std::move(samples);
        in.main_engine = main_engine;
        in.speaker_label_engine =
            std::make_shared<base::Guarded<std::shared_ptr<services::SpeechEngine>>>();
        in.database = database;
        in.sample_rate = 48000;
        in.switches.hotkey_take = true;
        return in;
    }

    bench::RealClockScheduler tasks;
    DatabaseCell database;
    base::Cell<base::Guarded<std::shared_ptr<services::SpeechEngine>>> main_engine =
        std::make_shared<base::Guarded<std::shared_ptr<services::SpeechEngine>>>();
    services::cleanup::DatabaseCleanupStore store;
    services::correction::VocabularyCorrection correction;
    services::FinishingServices services;
};

void BM_TakeStopToText(benchmark::State& state) {
    Program program;
    program.correction.stages().warm_up(std::nullopt, "initialize_engine");
    auto samples = std::make_shared<const std::vector<float>>(take_audio(static_cast<double>(state.range(0))));
    for (auto _ : state) {
        auto result = services::transcribe_take(program.input(samples), program.services);
        if (!result) state.SkipWithError(result.error().c_str());
        benchmark::DoNotOptimize(result);
    }
    state.counters["audio_s"] = static_cast<double>(state.range(0));
}

void BM_TakeBareDecode(benchmark::State& state) {
    auto engine = tiny_en_engine();
    const auto samples = take_audio(static_cast<double>(state.range(0)));
    auto prepared = services::prepare_final_pass_audio(samples, 48000, false, services::audio::webrtc_seams());
    if (!prepared) throw std::runtime_error(prepared.error());
    for (auto _ : state) benchmark::DoNotOptimize(engine->transcribe_long(*prepared));
    state.counters["audio_s"] = static_cast<double>(state.range(0));
}

// The first take's clean-up after an engine start, over the edition's built-in dictionary as
// the engine start recovers it; the warm-up, when on, runs before the clock starts, as it does
// on its own thread while the user starts speaking.
void BM_FirstTakeCleanup(benchmark::State& state) {
    const bool warmed = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<Program>();
        auto recovered = services::dictionary::recover_edition_dictionary(
            "com.marrowtindle.healthcare", slot_access(program->database), std::string("healthcare"),
            "initialize_engine", "healthcare");
        if (!recovered) state.SkipWithError(recovered.error().c_str());
        if (warmed) program->correction.stages().warm_up(std::string("healthcare"), "initialize_engine");
        state.ResumeTiming();
        benchmark::DoNotOptimize(services::cleanup::postprocess_transcript(
            "the patient is stable and the scan shows no acute findings period", program->services.cleanup,
            std::string_view("healthcare"), {}, "stop_recording_and_transcribe_postprocess", true));
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
    state.SetLabel(warmed ? "with warm-up" : "without warm-up");
}

// How the live preview's decode meets the stop.
enum class PreviewRoad {
    HoldsEngineToTheEnd = 0,    // it holds the main engine and ignores the stop
    HoldsEngineUntilStop = 1,   // it holds the main engine; the stop ends its decode
    Beside = 2,                 // the program's: it decodes beside the engine on its own state
};

std::string_view road_label(PreviewRoad road) {
    switch (road) {
        case PreviewRoad::HoldsEngineToTheEnd: return "the preview holds the engine to its decode's end";
        case PreviewRoad::HoldsEngineUntilStop: return "the preview holds the engine, the stop ends its decode";
        case PreviewRoad::Beside: return "the preview decodes beside the engine";
    }
    return "";
}

// One take's stop while the preview decodes an 8 s window (the capped decode of the live
// preview): the stop comes 200 ms into the decode, as the stop command does it sets the take's
// stop flag and pauses 400 ms, then the hot-key road waits for the engine. The iteration's
// time is that wait. Args: the preview's road, and the model (0 the 8 MB generated one, 1 the
// tiny.en shape). The library looks at its abort hook after the encoder's pass and at each
// decoder step, so a preview holding the engine leaves the shape's finishing run what is left
// of one encoder pass of the bundled single-threaded build.
void BM_StopWhilePreviewDecodes(benchmark::State& state) {
    const auto road = static_cast<PreviewRoad>(state.range(0));
    Program program;
    program.main_engine->set(state.range(1) != 0 ? tiny_en_engine() : small_generated_engine());
    const auto recorded = take_audio(8.0);
    auto window = services::prepare_final_pass_audio(recorded, 48000, false, services::audio::webrtc_seams());
    if (!window) throw std::runtime_error(window.error());
    const std::atomic<bool> no_cancel{false};
    const services::EventEmitter emit = [](std::string_view, const nlohmann::ordered_json&) {};
    int stopped = 0;
    int runs = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::promise<void> decoding;
        std::thread preview([&] {
            if (road == PreviewRoad::Beside) {
                decoding.set_value();
                const auto text = services::live_words::decode_preview_window(*window, false, "", stop,
                                                                               *program.main_engine);
                if (!text) ++stopped;
                return;
            }
            auto held = program.main_engine->lock();
            std::optional<services::DecodeStopScope> scope;
            if (road == PreviewRoad::HoldsEngineUntilStop) scope.emplace(stop);
            decoding.set_value();
            const auto decoded = (*held)->transcribe_capped(*window);
            if (!decoded && decoded.error().ends_with(services::kDecodeStopped)) ++stopped;
        });
        decoding.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
        std::this_thread::sleep_for(services::takes::kStopTail);
        const auto pause_end = std::chrono::steady_clock::now();
        auto wait = services::wait_for_engine(*program.main_engine, program.tasks, no_cancel, emit);
        const auto waited = std::chrono::steady_clock::now() - pause_end;
        wait.held.reset();
        preview.join();
        ++runs;
        state.SetIterationTime(std::chrono::duration<double>(waited).count());
    }
    state.counters["stopped_decodes"] = runs == 0 ? 0.0 : static_cast<double>(stopped) / runs;
    state.SetLabel(std::string(state.range(1) != 0 ? "tiny.en shape, " : "8 MB model, ") +
                   std::string(road_label(road)));
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size()));
    return values[std::min(values.size() - 1, at)];
}

std::size_t peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// Runs first (registered first), so the process's peak before it is the program's start.
void BM_SixtyMinuteTakePeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        Program program;
        program.main_engine->set(std::make_shared<mt::testing::ScriptedTakeEngine>());
        const std::size_t before = peak_resident_bytes();
        auto samples = std::make_shared<const std::vector<float>>(take_audio(3600.0));
        const std::size_t recorded = peak_resident_bytes();
        auto result = services::transcribe_take(program.input(std::move(samples)), program.services);
        if (!result) state.SkipWithError(result.error().c_str());
        state.counters["take_buffer_MiB"] = static_cast<double>(recorded - before) / (1 << 20);
        state.counters["peak_over_start_MiB"] = static_cast<double>(peak_resident_bytes() - before) / (1 << 20);
    }
}

}  // namespace

BENCHMARK(BM_SixtyMinuteTakePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
// One decode of the tiny.en shape takes seconds here: a few repetitions of one iteration.
BENCHMARK(BM_TakeBareDecode)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_TakeStopToText)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.50); })
    ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); })
    ->Repetitions(3);
BENCHMARK(BM_StopWhilePreviewDecodes)->Args({2, 0})->Args({2, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.50); })
    ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); });
BENCHMARK(BM_StopWhilePreviewDecodes)->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_FirstTakeCleanup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
