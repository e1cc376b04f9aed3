// The audio-file import's decoding: a 60-minute 44.1 kHz stereo WAV and MP3, made with the ffmpeg
// program, decoded and brought to 16 kHz on one core. Reports the speed as a multiple of real
// time and the growth of the peak resident memory over the run.

#include "services/audio/audio_preparation.h"
#include "services/audio/take_audio_stream.h"
#include "services/file_import/audio_decoding.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

namespace {

namespace fi = mt::services::file_import;
using mt::services::audio::TakeAudioStream;

constexpr int kMinutes = 60;

// Speech-band noise and tones, so the MP3 encoder has real work to keep.
std::filesystem::path fixture(const std::string& extension, const std::string& codec) {
    const auto path = std::filesystem::temp_directory_path() / ("marrowtindle-bench-import-60min." + extension);
    if (std::filesystem::exists(path)) return path;
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i 'anoisesrc=color=pink:amplitude=0.1:sample_rate=44100:duration=" +
        std::to_string(kMinutes * 60) + "' -ac 2 " + codec + " '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    return path;
}

// The peak resident set in bytes; writing 5 to clear_refs starts a new peak.
std::int64_t peak_rss() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            std::int64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct ConvertingSink final : fi::MonoSink {
    std::optional<TakeAudioStream> stream;
    void begin(std::uint32_t rate) override { stream.emplace(rate); }
    void add(std::span<const float> samples) override {
        if (!stream->add(samples)) std::abort();
    }
};

void decode_and_resample(benchmark::State& state, const std::string& extension, const std::string& codec) {
    const auto path = fixture(extension, codec);
    const auto decoder = mt::platform::make_media_decoder();
    std::int64_t growth = 0;
    for (auto _ : state) {
        reset_peak_rss();
        const std::int64_t before = peak_rss();
        ConvertingSink sink;
        auto decoded = fi::decode_audio_stream(path, *decoder, sink);
        if (!decoded) std::abort();
        auto resampled = sink.stream->finish(mt::services::audio::import_padding(decoded->sample_count, 44100));
        if (!resampled) std::abort();
        benchmark::DoNotOptimize(resampled->data());
        growth = peak_rss() - before;
    }
    state.counters["x_real_time"] = benchmark::Counter(kMinutes * 60.0 * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    state.counters["peak_growth_MB"] = double(growth) / 1e6;
}

BENCHMARK_CAPTURE(decode_and_resample, wav_60min, "wav", "-c:a pcm_s16le")
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(decode_and_resample, mp3_60min, "mp3", "-c:a libmp3lame -b:a 128k")
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
