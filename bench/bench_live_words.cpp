// Live words while the user speaks: one preview job on 8 s and 21 s windows of 48 kHz audio,
// five minutes of speech replayed through the streaming loop on a fake clock with a main engine
// of 300 ms latency (time per tick, decodes per minute, phrase end to commit), and one
// live-typing update on a 25,000-character live text on the simulated desktop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>

#include "../tests/support/manual_scheduler.h"
#include "../tests/services/live_words/live_words_fakes.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/input_hook.h"
#include "platform/sim/synthetic_input.h"
#include "platform/sim/text_field_reader.h"
#include "services/audio/live_preview.h"
#include "services/live_words/live_typing.h"
#include "services/live_words/streaming_loop.h"
#include "services/text_insertion/text_insertion.h"
#include "base/text/utf16.h"

namespace {

using namespace mt;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 48000;
constexpr double kPhraseSecs = 2.6;
constexpr double kPauseSecs = 0.8;

// Voiced-looking audio: phrases of a pitched, syllable-modulated tone with pauses between them.
std::vector<float> speech_like(double seconds) {
    std::vector<float> out(std::size_t(seconds * kRate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double in_cycle = std::fmod(t, kPhraseSecs + kPauseSecs);
        if (in_cycle >= kPhraseSecs) continue;
        const double syllable = 0.5 + 0.5 * std::sin(2 * M_PI * 4.0 * t);
        double v = 0;
        for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * 140.0 * h * t) / h;
        out[i] = float(0.2 * syllable * v);
    }
    return out;
}

void BM_PreviewJob(benchmark::State& state) {
    const auto window = speech_like(double(state.range(0)));
    for (auto _ : state) {
        auto result = services::audio::live_preview_audio_task(window, kRate, false, false);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::to_string(state.range(0)) + " s window");
}
BENCHMARK(BM_PreviewJob)->Arg(8)->Arg(21)->Unit(benchmark::kMillisecond);

// Five minutes replayed in 100 ms steps as the microphone would deliver them.
void BM_FiveMinutesReplayed(benchmark::State& state) {
    const auto audio = speech_like(300.0);
    double decodes = 0, ticks = 0, commit_lag_ms = 0, commits = 0;
    for (auto _ : state) {
        platform::sim::FakeClock clock;
        auto tasks = std::make_shared<app::ManualScheduler>(clock);
        auto app_state = services::AppState::create();
        auto engine = std::make_shared<testing::TimedMainEngine>(clock);
        *app_state->is_recording->lock() = true;
        *app_state->capture_sample_rate->lock() = kRate;
        app_state->take_counter->store(1);
        *app_state->main_engine->lock() = engine;
        std::vector<std::chrono::steady_clock::time_point> previews;
        services::live_words::StreamingLinks links{
            .state = app_state,
            .tasks = tasks,
            .emit = [&](std::string_view event, const nlohmann::json&) {
                if (event == "overlay-preview") previews.push_back(clock.steady_now());
            },
            .open_stream = [](std::string_view) { return std::shared_ptr<services::live_words::LiveStream>(); },
            .preview_audio =
                [&](std::span<const float> w, std::uint32_t rate, bool system, bool has_stream) {
                    ++ticks;
                    return services::audio::live_preview_audio_task(w, rate, system, has_stream);
                },
            .build_context = {},
            .correct_phrase = {},
            .postprocess_phrase = {},
        };
        int answer = 0;
        services::live_words::run_streaming_transcription(links, {.take_id = 1, .language = "en"});
        const auto started = clock.steady_now();
        const std::size_t step = kRate / 10;
        for (std::size_t at = 0; at < audio.size(); at += step) {
            {
                auto samples = app_state->take_samples->lock();
                samples->insert(samples->end(), audio.begin() + std::ptrdiff_t(at),
                                audio.begin() + std::ptrdiff_t(std::min(at + step, audio.size())));
            }
            engine->answers.push_back("word" + std::to_string(++answer));
            tasks->advance(100ms);
        }
        app_state->stop_requested->store(true);
        tasks->advance(5s);
        decodes += engine->capped_calls;
        // The lag from each phrase's end to the first preview after it.
        for (double end = kPhraseSecs; end < 300.0; end += kPhraseSecs + kPauseSecs) {
            const auto phrase_end = started + std::chrono::milliseconds(std::int64_t(end * 1000));
            const auto shown = std::lower_bound(previews.begin(), previews.end(), phrase_end);
            if (shown == previews.end()) continue;
            commit_lag_ms += double(std::chrono::duration_cast<std::chrono::milliseconds>(*shown - phrase_end).count());
            ++commits;
        }
    }
    const double runs = double(state.iterations());
    state.counters["decodes_per_minute"] = decodes / runs / 5.0;
    state.counters["preview_jobs"] = ticks / runs;
    state.counters["phrase_end_to_preview_ms"] = commits > 0 ? commit_lag_ms / commits : -1;
    state.counters["wall_ms_per_preview_job"] =
        benchmark::Counter(ticks / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FiveMinutesReplayed)->Iterations(1)->Unit(benchmark::kSecond);

class NoWaitPacing final : public services::text_insertion::Pacing {
  public:
    void sleep_for(std::chrono::nanoseconds) override {}
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    void start_thread(std::string_view, std::move_only_function<void()>) override {}
    void run_blocking(std::move_only_function<void()> job) override { job(); }
    bool wait_for(std::unique_lock<std::mutex>&, std::condition_variable&, std::chrono::nanoseconds,
                  const std::function<bool()>& ready) override {
        return ready();
    }
};

class NoWaitScheduler final : public base::TaskScheduler {
  public:
    void spawn(Job job) override { job(); }
    void spawn_blocking(Job job) override { job(); }
    void spawn_after(std::chrono::nanoseconds, Job job) override { job(); }
    void sleep_for(std::chrono::nanoseconds) override {}
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

void BM_LiveTypingUpdate(benchmark::State& state) {
    namespace ti = services::text_insertion;
    platform::sim::SimDesktop desktop;
    platform::sim::SimClipboard clipboard;
    platform::sim::SimInputHook hook;
    platform::sim::SimSyntheticInput input(desktop, clipboard, hook);
    platform::sim::SimTextFieldReader reader(desktop);
    NoWaitPacing pacing;
    ti::ShellSeam shell;
    shell.is_own_app_name = [](std::string_view) { return false; };
    shell.take_recording = [] { return true; };
    shell.overlay_target_changed = [](const std::string&) {};
    ti::Insertion insertion(ti::PlatformParts{desktop, clipboard, input, reader, hook}, pacing, shell, {});
    desktop.add_process(42, {u"C:\\Program Files\\notepad.exe", 1, false});
    const auto window = desktop.add_window({42, 0, u"AppWindow", u"notepad"});
    const auto thread = desktop.window_thread(window).value();
    const auto field = desktop.add_window({42, thread, u"Edit", u"", true, false, false, false, false, window});
    desktop.set_field(field, u"");
    desktop.set_focus(thread, field, true);
    desktop.set_foreground(window);
    ti::set_take_paste_target(insertion, ti::ForegroundApp{"notepad", 42, window});

    auto app_state = services::AppState::create();
    *app_state->is_recording->lock() = true;
    services::live_words::LiveTypist typist({app_state, std::make_shared<NoWaitScheduler>(), &insertion}, "notepad");
    std::string text;
    while (text.size() < 25'000) text += "the patient reports mild pain ";
    text.resize(25'000);
    typist.handle({text, 24'990});
    bool flip = false;
    for (auto _ : state) {
        // The last word changes back and forth: the difference is found across 25,000 characters.
        text.replace(text.size() - 4, 4, flip ? "pain" : "ache");
        flip = !flip;
        typist.handle({text, 24'990});
    }
    if (base::text::utf16::from_utf16(desktop.field_text(field)) != text)
        state.SkipWithError("the field does not hold the text");
}
BENCHMARK(BM_LiveTypingUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
