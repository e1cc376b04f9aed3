// The real microphone path: PortAudio through ALSA's pulse plug-in, recorded by the program's own
// AudioRecorder from a PulseAudio daemon of the test's own. A spoken clip played into the
// daemon's null sink comes back from the sink's monitor, the daemon's default source; with the
// daemon stopped, opening the microphone fails with a clear error.

#include "app/runtime/async_runtime.h"
#include "app/runtime/runtime_scheduler.h"
#include "child_process.h"
#include "poll_until.h"
#include "platform/clock.h"
#include "platform/linux/media/portaudio_devices.h"
#include "services/audio/audio_recorder.h"
#include "services/audio/wav_reader.h"
#include "sound_server.h"
#include "support/test_files.h"
#include "support/wait_limits.h"

#include <chrono>
#include <cmath>
#include <sstream>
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

// The audio layer and the scheduler that a recorder needs.
struct CaptureRig {
    std::unique_ptr<platform::AudioCapture> capture =
        platform::linux_impl::make_portaudio_capture();
    std::unique_ptr<platform::Clock> clock = platform::make_system_clock();
    app::AsyncRuntime runtime{1, 2};
    std::shared_ptr<base::TaskScheduler> tasks = app::make_runtime_scheduler(runtime, *clock);

    RecorderServices services() { return {*capture, *clock, *tasks}; }
};

// What the daemon says of this process's recording streams: "corked" or "running" for each, in
// its order, joined by blanks; empty when there is none.
std::string recording_streams(const std::filesystem::path& folder) {
    const auto listing = folder / "source-outputs.txt";
    std::filesystem::remove(listing);
    if (!platform::linux_impl::testing::run_to_end({"pactl", "list", "source-outputs"}, listing))
        return "pactl failed";
    std::istringstream lines(mt::testing::read_file(listing));
    std::string states;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("Corked: ");
        if (at == std::string::npos) continue;
        if (!states.empty()) states += ' ';
        states += line.compare(at + 8, 3, "yes") == 0 ? "corked" : "running";
    }
    return states;
}

// A built stream ran at the sound server before any take: audio flowed, the processor worked
// and the desktop showed the microphone in use while the program was silent.
TEST(PulseCapture, TheMicrophoneIsCorkedAtTheSoundServerWhileNoTakeRuns) {
    using platform::linux_impl::testing::poll_until;
    mt::testing::TemporaryFolder root;
    SoundServer server(root.path());
    ASSERT_TRUE(server.ready()) << server.log();
    CaptureRig rig;
    auto recorder = AudioRecorder::open(rig.services(), std::make_shared<TakeBuffer>(),
                                        std::make_shared<RecordingFlag>(false), std::nullopt);
    ASSERT_TRUE(recorder) << recorder.error().text() << "\n" << server.log();
    const auto is = [&](std::string_view wanted) {
        return poll_until([&] { return recording_streams(root.path()) == wanted; },
            mt::testing::kEventLimit);
    };
    EXPECT_TRUE(is("corked")) << recording_streams(root.path());
    ASSERT_TRUE((*recorder)->start(*rig.tasks));
    EXPECT_TRUE(is("running")) << recording_streams(root.path());
    ASSERT_TRUE((*recorder)->pause());
    EXPECT_TRUE(is("corked")) << recording_streams(root.path());
    recorder->reset();
    EXPECT_TRUE(is("")) << recording_streams(root.path());
}

// PortAudio lists its devices once per process: each test's daemon runs before it opens anything.
TEST(PulseCapture, RecordsTheClipPlayedIntoTheNullSinkThenFailsClearlyWithoutTheDaemon) {
    mt::testing::TemporaryFolder root;
    const auto clip = speak(root.path(), "the quick brown fox");
    ASSERT_FALSE(clip.empty()) << mt::testing::read_file(root.path() / "espeak.log");
    auto wav = read_wav_pcm16(mt::testing::read_file(clip));
    ASSERT_TRUE(wav) << wav.error();
    const Loudness spoken = loudness(wav->samples, wav->sample_rate, 0.01f);

    SoundServer server(root.path());
    ASSERT_TRUE(server.ready()) << server.log();

    CaptureRig rig;
    auto buffer = std::make_shared<TakeBuffer>();
    auto recording = std::make_shared<RecordingFlag>(true);
    {
        auto recorder = AudioRecorder::open(rig.services(), buffer, recording, std::nullopt);
        ASSERT_TRUE(recorder) << recorder.error().text() << "\n" << server.log();
        auto started = (*recorder)->start(*rig.tasks);
        ASSERT_TRUE(started) << started.error().text();
        ASSERT_TRUE(server.play(clip)) << server.log();
        // The monitor delivers what the sink played a little later: wait, with a bound, for
        // as much audio as the clip is long and a tenth of a second more.
        const std::size_t wanted = static_cast<std::size_t>(
            ((*recorder)->sample_rate) * (wav->samples.size() / double(wav->sample_rate) + 0.1));
        const auto deadline = Clock::now() + mt::testing::kEventLimit;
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
    auto without = AudioRecorder::open(rig.services(), std::make_shared<TakeBuffer>(), recording,
                                       std::nullopt);
    std::string error = without ? std::string("it opened") : without.error().text();
    if (without) {
        auto started = (*without)->start(*rig.tasks);
        error = started ? std::string("it started") : started.error().text();
    }
    EXPECT_EQ(error,
              "Stream error: the sound server did not open the device (is "
              "PulseAudio or PipeWire running?): Illegal combination of I/O devices");
}

}  // namespace
}  // namespace mt::services::audio
