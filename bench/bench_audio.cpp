// The audio side of a take: the preparation chain on 10 s, 60 s and 10 min of 48 kHz
// speech-like audio (real-time factor per stage: seconds of work per second of audio), the live
// preview's look at 8 s and 21 s windows with noise suppression (p50 and p95), the peak memory
// of a 60-minute take, and the cost of one 10 ms stereo input callback.

#include "platform/sim/fake_clock.h"
#include "services/audio/audio_preparation.h"
#include "services/audio/audio_recorder.h"
#include "services/audio/live_preview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

namespace {

using namespace mt::services::audio;

constexpr std::uint32_t kRate = 48000;

// Syllables of a voiced tone with harmonics and breath noise, 0.6 s of speech then 0.3 s of
// room noise, over and over.
std::vector<float> speech_like(double seconds) {
    const std::size_t n = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> out(n);
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double in_cycle = std::fmod(t, 0.9);
        const double pitch = 120 + 30 * std::sin(2 * std::numbers::pi * 0.7 * t);
        double voiced = 0;
        if (in_cycle < 0.6) {
            const double envelope = std::sin(std::numbers::pi * std::fmod(in_cycle, 0.2) / 0.2);
            for (int h = 1; h <= 6; ++h) {
                voiced += std::sin(2 * std::numbers::pi * pitch * h * t) / h;
            }
            voiced *= 0.15 * envelope;
        }
        out[i] = float(voiced) + 0.004f * noise(random);
    }
    return out;
}

void report_rtf(benchmark::State& state, double audio_seconds) {
    state.counters["rtf"] = benchmark::Counter(audio_seconds * double(state.iterations()),
                                               benchmark::Counter::kIsRate |
                                                   benchmark::Counter::kInvert);
}

const std::vector<float>& audio_of(double seconds) {
    static std::map<double, std::vector<float>> cache;
    auto& a = cache[seconds];
    if (a.empty()) a = speech_like(seconds);
    return a;
}

void BM_Denoise(benchmark::State& state) {
    const auto& audio = audio_of(double(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(denoise_48k(audio));
    report_rtf(state, double(state.range(0)));
}

void BM_Resample(benchmark::State& state) {
    const auto& audio = audio_of(double(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(resample_take_audio(audio, 0, kRate));
    report_rtf(state, double(state.range(0)));
}

void BM_HighPass(benchmark::State& state) {
    const auto at16k = *resample_take_audio(audio_of(double(state.range(0))), 0, kRate);
    for (auto _ : state) benchmark::DoNotOptimize(high_pass_and_normalize(at16k));
    report_rtf(state, double(state.range(0)));
}

void BM_TrimToSpeech(benchmark::State& state) {
    const auto at16k = high_pass_and_normalize(
        *resample_take_audio(audio_of(double(state.range(0))), 0, kRate));
    for (auto _ : state) benchmark::DoNotOptimize(trim_to_speech(at16k));
    report_rtf(state, double(state.range(0)));
}

// The finishing run's whole chain.
void BM_Chain(benchmark::State& state) {
    const auto& audio = audio_of(double(state.range(0)));
    for (auto _ : state) {
        auto denoised = denoise_48k(audio);
        auto converted = *resample_take_audio(denoised, 0, kRate);
        benchmark::DoNotOptimize(trim_to_speech(high_pass_and_normalize(converted)));
    }
    report_rtf(state, double(state.range(0)));
}

#define AUDIO_LENGTHS Arg(10)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(3)
BENCHMARK(BM_Denoise)->AUDIO_LENGTHS;
BENCHMARK(BM_Resample)->AUDIO_LENGTHS;
BENCHMARK(BM_HighPass)->AUDIO_LENGTHS;
BENCHMARK(BM_TrimToSpeech)->AUDIO_LENGTHS;
BENCHMARK(BM_Chain)->AUDIO_LENGTHS;

// One look of the live preview at the newest 8 s or 21 s of a take, noise suppression on.
void BM_LivePreview(benchmark::State& state) {
    const auto& audio = audio_of(double(state.range(0)));
    std::vector<double> ms;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(live_preview_audio_task(audio, kRate, false, false));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               began)
                         .count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}
BENCHMARK(BM_LivePreview)->Arg(8)->Arg(21)->Iterations(40)->Unit(benchmark::kMillisecond);

// One 10 ms callback of a two-channel F32 device (480 frames) into a take buffer.
void BM_StereoCallback(benchmark::State& state) {
    mt::platform::sim::FakeClock clock;
    CaptureTarget target{std::make_shared<TakeBuffer>(), std::make_shared<RecordingFlag>(true),
                         std::make_shared<std::atomic<bool>>(false),
                         std::make_shared<std::atomic<std::uint64_t>>(0), &clock};
    auto callback = make_input_callback(target, {2, kRate, mt::platform::SampleFormat::F32});
    const std::vector<float> block(960, 0.25f);
    std::size_t calls = 0;
    for (auto _ : state) {
        callback(block.data(), block.size());
        // A minute of take at a time, as a take's buffer holds.
        if (++calls % 6000 == 0) {
            state.PauseTiming();
            target.buffer->lock()->clear();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_StereoCallback);

std::size_t peak_resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

// A 60-minute mono take at 48 kHz through the callbacks: the peak resident memory against the
// buffer's own size (0.69 GB).
void BM_SixtyMinuteTakeMemory(benchmark::State& state) {
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = double(peak_resident_kb());
        mt::platform::sim::FakeClock clock;
        CaptureTarget target{std::make_shared<TakeBuffer>(), std::make_shared<RecordingFlag>(true),
                             std::make_shared<std::atomic<bool>>(false),
                             std::make_shared<std::atomic<std::uint64_t>>(0), &clock};
        auto callback = make_input_callback(target, {1, kRate, mt::platform::SampleFormat::F32});
        const std::vector<float> block(480, 0.25f);
        for (std::size_t i = 0; i < 60 * 60 * 100; ++i) callback(block.data(), block.size());
        const double buffer_mb = double(target.buffer->lock()->size() * sizeof(float)) / 1e6;
        const double peak_mb = (double(peak_resident_kb()) - before) * 1024 / 1e6;
        state.counters["buffer_MB"] = buffer_mb;
        state.counters["peak_MB"] = peak_mb;
        state.counters["peak_per_buffer"] = peak_mb / buffer_mb;
    }
}
BENCHMARK(BM_SixtyMinuteTakeMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
