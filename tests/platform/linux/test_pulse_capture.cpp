// The real microphone path: PortAudio through ALSA's pulse plug-in, recorded by the program's own
// AudioRecorder from a PulseAudio daemon of the test's own. A spoken clip played into the
// daemon's null sink comes back from the sink's monitor, the daemon's default source; with the
// daemon stopped, opening the microphone fails with a clear error.

#include "app/async_runtime.h"
#include "app/runtime_scheduler.h"
#include "child_process.h"
#include "platform/clock.h"
#include "platform/linux/portaudio_devices.h"
#include "services/audio/audio_recorder.h"
#include "services/audio/wav_reader.h"
#include "sound_server.h"
#include "support/test_files.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace mt::services::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::linux_impl::testing::SoundServer;

std::filesystem::path speak(const std::filesystem::path& folder, const std::string& words) {
    const auto clip = folder / "clip.wav";
    return platform::linux_impl::testing::run_to_end({"espeak-ng", "-w", clip.string(), words},
                                                     folder / "espeak.log")
               ? clip
               : std::filesystem::path();
}

// The span of samples louder than `floor`, in seconds, and the loudest sample.
struct Loudness {
    double first = 0;
    double last = 0;
    float peak = 0;
};

Loudness loudness(const std::vector<float>& samples, std::uint32_t rate, float floor) {
    Loudness out{-1, -1, 0};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float level = std::fabs(samples[i]);
        out.peak = std::max(out.peak, level);
        if (level <= floor) continue;
        if (out.first < 0) out.first = static_cast<double>(i) / rate;
        out.last = static_cast<double>(i) / rate;
    }
    return out;
}

// One test: PortAudio lists its devices once per process, so the daemon must run when it starts.
TEST(PulseCapture, RecordsTheClipPlayedIntoTheNullSinkThenFailsClearlyWithoutTheDaemon) {
    mt::testing::TemporaryFolder root;
    const auto clip = speak(root.path(), "the quick brown fox");
    ASSERT_FALSE(clip.empty()) << mt::testing::read_file(root.path() / "espeak.log");
    auto wav = read_wav_pcm16(mt::testing::read_file(clip));
    ASSERT_TRUE(wav) << wav.error();
    const Loudness spoken = loudness(wav->samples, wav->sample_rate, 0.01f);

    SoundServer server(root.path());
    ASSERT_TRUE(server.ready()) << server.log();

    auto capture = platform::linux_impl::make_portaudio_capture();
    auto clock = platform::make_system_clock();
    app::AsyncRuntime runtime(1, 2);
    auto tasks = app::make_runtime_scheduler(runtime, *clock);
    auto buffer = std::make_shared<TakeBuffer>();
    auto recording = std::make_shared<RecordingFlag>(true);
    {
        auto recorder = AudioRecorder::open({*capture, *clock, *tasks}, buffer, recording, std::nullopt);
        ASSERT_TRUE(recorder) << recorder.error().text() << "\n" << server.log();
        auto started = (*recorder)->start(*tasks);
        ASSERT_TRUE(started) << started.error().text();
        ASSERT_TRUE(server.play(clip)) << server.log();
        // The monitor delivers what the sink played a little later: wait, with a bound, for
        // as much audio as the clip is long and a tenth of a second more.
        const std::size_t wanted = static_cast<std::size_t>(
            ((*recorder)->sample_rate) * (wav->samples.size() / double(wav->sample_rate) + 0.1));
        const auto deadline = Clock::now() + 5s;
        while (buffer->get().size() < wanted && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE((*recorder)->pause());
        const std::vector<float> recorded = buffer->get();
        const Loudness heard = loudness(recorded, (*recorder)->sample_rate, 0.01f);
        ASSERT_GE(heard.first, 0) << "nothing was heard in " << recorded.size() << " samples";
        // The same speech, as long and as loud as it was played (the sink's volume is full).
        EXPECT_NEAR(heard.last - heard.first, spoken.last - spoken.first, 0.1);
        EXPECT_NEAR(heard.peak, spoken.peak, 0.2f * spoken.peak);
    }

    server.stop();
    auto without = AudioRecorder::open({*capture, *clock, *tasks}, std::make_shared<TakeBuffer>(),
                                       recording, std::nullopt);
    std::string error = without ? std::string("it opened") : without.error().text();
    if (without) {
        auto started = (*without)->start(*tasks);
        error = started ? std::string("it started") : started.error().text();
    }
    EXPECT_EQ(error,
              "Stream error: the sound server did not open the device (is "
              "PulseAudio or PipeWire running?): Illegal combination of I/O devices");
}

}  // namespace
}  // namespace mt::services::audio
