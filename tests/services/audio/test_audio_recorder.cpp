/*
 * Runs the audio recorder against a simulated microphone, from choosing a device and format to the
 * mono samples that land in the shared take buffer. Audio handed to the microphone passes through
 * the recorder's callback, which converts it, mixes the channels and appends the result while the
 * recording flag is set and the recorder is not paused. Time comes from a fake clock that the
 * tests move by hand, so time limits can be checked to the millisecond. Tests that involve a
 * second thread first wait for it to reach a known point and only then move the clock or release
 * it.
 */
#include "platform/sim/audio_devices.h"
#include "platform/sim/fake_clock.h"
#include "services/audio/audio_recorder.h"
#include "support/background_call.h"
#include "support/log_capture.h"
#include "support/manual_scheduler.h"
#include "support/test_files.h"

#include <cstring>
#include <future>
#include <limits>

#include <gtest/gtest.h>

namespace mt::services::audio {
namespace {

using platform::ConfigRange;
using platform::SampleFormat;
using platform::StreamConfig;
using platform::sim::SimMicrophone;
using namespace std::chrono_literals;

// Members are built in the order written and destroyed in reverse: the log needs the folder and
// the scheduler needs the clock. Recorders are locals of the tests, so they are gone before the
// buffer, flag and simulated devices here.
class Recorder : public ::testing::Test {
  protected:
    testing::TemporaryFolder root;
    testing::LogCapture log{root.path() / "test.log"};
    platform::sim::FakeClock clock;
    app::ManualScheduler tasks{clock};
    platform::sim::SimAudioCapture capture;
    std::shared_ptr<TakeBuffer> buffer = std::make_shared<TakeBuffer>();
    std::shared_ptr<RecordingFlag> recording = std::make_shared<RecordingFlag>(true);

    // Recorders opened this way within a test share one buffer and one flag, so samples from an
    // earlier recorder stay until the buffer is cleared.
    std::expected<std::unique_ptr<AudioRecorder>, AudioError> open(
        std::optional<std::string> name = std::nullopt) {
        return AudioRecorder::open({capture, clock, tasks}, buffer, recording, std::move(name));
    }
    // Returns null if opening failed, but still returns the recorder if only the start failed. It
    // uses EXPECT because ASSERT macros cannot be used in a function that returns a value.
    std::unique_ptr<AudioRecorder> open_and_start(std::optional<std::string> name = std::nullopt) {
        auto recorder = open(std::move(name));
        EXPECT_TRUE(recorder) << recorder.error().text();
        if (!recorder) return nullptr;
        auto started = (*recorder)->start(tasks);
        EXPECT_TRUE(started) << started.error().text();
        return std::move(*recorder);
    }
    std::vector<float> samples() { return buffer->get(); }
};

TEST_F(Recorder, ChoosesF32At48kHzOrTheDeviceDefault) {
    struct Case {
        const char* name;
        std::vector<ConfigRange> ranges;
        StreamConfig expected;
        const char* log_line;
    };
    // Differs from the preferred setup in channels, rate and format, so falling back to it is easy
    // to tell apart.
    const StreamConfig fallback{6, 44100, SampleFormat::I16};
    // The preferred setup needs F32, a range that includes 48 kHz and no more than two channels.
    // Ranges are tried in order: in the last case the first stops at 44.1 kHz, so the mono one is
    // taken even though a stereo one follows.
    const Case cases[] = {
        {"stereo F32 44.1-96 kHz", {{2, 44100, 96000, SampleFormat::F32}},
         {2, 48000, SampleFormat::F32}, "Using preferred 48kHz capture config"},
        {"48 kHz only as I16", {{2, 48000, 48000, SampleFormat::I16}}, fallback,
         "48kHz not available, using device default"},
        {"48 kHz only with six channels", {{6, 8000, 96000, SampleFormat::F32}}, fallback,
         "48kHz not available, using device default"},
        {"first qualifying range wins",
         {{1, 8000, 44100, SampleFormat::F32}, {1, 48000, 48000, SampleFormat::F32},
          {2, 8000, 96000, SampleFormat::F32}},
         {1, 48000, SampleFormat::F32}, "Using preferred 48kHz capture config"},
    };
    for (const auto& c : cases) {
        // Leaves the microphone of this case as the sole device, so it is the one opened.
        capture.remove_all();
        capture.add_microphone(c.name, c.ranges, fallback);
        auto recorder = open();
        ASSERT_TRUE(recorder) << c.name;
        EXPECT_EQ((*recorder)->sample_rate, c.expected.sample_rate) << c.name;
        EXPECT_EQ((*recorder)->channels, c.expected.channels) << c.name;
        EXPECT_TRUE(log.has_message(c.log_line)) << c.name;
    }
    EXPECT_TRUE(log.has_message("Audio device: stereo F32 44.1-96 kHz, 48000 Hz, 2 ch, F32"));
    EXPECT_TRUE(log.has_message("Audio device: 48 kHz only as I16, 44100 Hz, 6 ch, I16"));
}

TEST_F(Recorder, UnreadableRangesUseTheDefaultAndUnreadableDefaultFails) {
    auto mic = capture.add_microphone("Mic", {}, {1, 16000, SampleFormat::I16});
    mic->set_faults({.ranges_error = "no ranges"});
    auto recorder = open();
    ASSERT_TRUE(recorder);
    EXPECT_EQ((*recorder)->sample_rate, 16000u);
    // Failing to read the ranges is different from reading them and finding no 48 kHz, so that
    // message must not appear.
    EXPECT_FALSE(log.has_message("48kHz not available, using device default"));
    // The arrow reaches the unique_ptr inside the expected, so this destroys the recorder before
    // the next open.
    recorder->reset();

    mic->set_faults({.ranges_error = "no ranges", .config_error = "no config"});
    auto failed = open();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "Failed to get device config: no config");
}

TEST_F(Recorder, ConvertsEveryFormat) {
    struct Case {
        SampleFormat format;
        std::vector<std::uint8_t> bytes;  // one sample
        float expected;
    };
    // Copies the value's bytes in the machine's own order, the form in which the callback receives
    // raw samples.
    auto bytes_of = [](auto value) {
        std::vector<std::uint8_t> out(sizeof(value));
        std::memcpy(out.data(), &value, sizeof(value));
        return out;
    };
    // Signed values are divided by half their range, and unsigned ones first have the midpoint
    // subtracted. For U32, 3221225472 - 2^31 = 2^30, and 2^30 / 2^31 = 0.5. All expected values
    // are exact in a float, so the test can compare with equality.
    const Case cases[] = {
        {SampleFormat::U8, bytes_of(std::uint8_t(128)), 0.0f},
        {SampleFormat::U8, bytes_of(std::uint8_t(0)), -1.0f},
        {SampleFormat::I8, bytes_of(std::int8_t(-64)), -0.5f},
        {SampleFormat::I16, bytes_of(std::int16_t(-32768)), -1.0f},
        {SampleFormat::I16, bytes_of(std::int16_t(16384)), 0.5f},
        {SampleFormat::U16, bytes_of(std::uint16_t(65535)), 32767.0f / 32768.0f},
        {SampleFormat::I32, bytes_of(std::int32_t(std::numeric_limits<std::int32_t>::min())), -1.0f},
        {SampleFormat::U32, bytes_of(std::uint32_t(3221225472u)), 0.5f},
        {SampleFormat::I64, bytes_of(std::int64_t(std::numeric_limits<std::int64_t>::min())), -1.0f},
        {SampleFormat::U64, bytes_of(std::uint64_t(1ull << 62)), -0.5f},
        {SampleFormat::F32, bytes_of(0.25f), 0.25f},
        {SampleFormat::F64, bytes_of(-0.125), -0.125f},
    };
    for (const auto& c : cases) {
        capture.remove_all();
        // With no ranges listed, the recorder must take the device default, which brings the
        // format under test to the callback.
        auto mic = capture.add_microphone("Mic", {}, {1, 16000, c.format});
        auto recorder = open_and_start();
        ASSERT_TRUE(recorder);
        // Drops samples from the previous format, so the single sample read below belongs to this
        // one.
        buffer->set({});
        mic->deliver(c.bytes.data(), 1);
        ASSERT_EQ(samples().size(), 1u) << platform::sample_format_name(c.format);
        EXPECT_EQ(samples()[0], c.expected) << platform::sample_format_name(c.format);
    }
}

TEST_F(Recorder, MixesStereoFramesAndAShortLastGroup) {
    capture.add_microphone("Mic", {{2, 48000, 48000, SampleFormat::F32}}, {});
    auto recorder = open_and_start();
    const float stereo[] = {0.25f, 0.75f, -1.0f, 0.0f, 0.5f};
    // The count is in single values, not frames. Five values make two stereo pairs, averaging 0.5
    // and -0.5, and one left over. That last group is divided by its own size, so it stays 0.5
    // instead of becoming 0.25.
    dynamic_cast<SimMicrophone&>(*capture.default_input_device()).deliver(stereo, 5);
    EXPECT_EQ(samples(), (std::vector<float>{0.5f, -0.5f, 0.5f}));
}

TEST_F(Recorder, FlagOffOrPausedLeavesBufferAndLastAudioAlone) {
    auto mic = capture.add_microphone("Mic");
    auto recorder = open_and_start();
    // Two interleaved values form one stereo frame, so an accepted delivery adds one mono sample.
    const float frame[] = {0.1f, 0.1f};
    mic->deliver(frame, 2);
    const auto stamp = recorder->last_audio_ms->load();
    EXPECT_EQ(stamp, 1704067200000u);  // the fake clock's 2024-01-01
    // Moves time on so that a dropped delivery that still updated the stamp would show.
    clock.advance(5s);

    recording->set(false);
    mic->deliver(frame, 2);
    // Turns the flag back on before pausing, so the next delivery is blocked by the pause alone.
    recording->set(true);
    recorder->paused->store(true);
    mic->deliver(frame, 2);
    EXPECT_EQ(samples().size(), 1u);
    EXPECT_EQ(recorder->last_audio_ms->load(), stamp);

    recorder->paused->store(false);
    mic->deliver(frame, 2);
    EXPECT_EQ(samples().size(), 2u);
    EXPECT_EQ(recorder->last_audio_ms->load(), stamp + 5000);
}

TEST_F(Recorder, PauseSetWhileACallbackWaitsForTheBufferDropsIt) {
    auto mic = capture.add_microphone("Mic");
    auto recorder = open_and_start();
    const float frame[] = {0.1f, 0.1f};
    // Declared outside the block so that, on an early exit, the lock is released before this
    // future's destructor waits for the delivery.
    std::future<void> delivery;
    {
        // While this lock is held the callback cannot append. The pause is set before the lock is
        // released, so the callback must look at it again once it has the buffer, or the sample
        // would still get in.
        auto held = buffer->lock();
        delivery = std::async(std::launch::async, [&] { mic->deliver(frame, 2); });
        ASSERT_TRUE(mic->wait_for_delivery());
        recorder->paused->store(true);
    }
    // Has to come after the block: waiting here with the lock held would never end.
    delivery.get();
    EXPECT_TRUE(samples().empty());
    // Zero means that no audio has been accepted yet, so the dropped delivery left no time stamp
    // either.
    EXPECT_EQ(recorder->last_audio_ms->load(), 0u);
}

TEST_F(Recorder, AStartAnsweredAfterFiveSecondsFailsAndEndsPaused) {
    auto mic = capture.add_microphone("Mic");
    auto recorder = open();
    ASSERT_TRUE(recorder);
    mic->set_faults({.hold_play = true});
    // Counts the tasks already waiting, so the wait below recognises the one that the start adds.
    const auto armed = tasks.pending() + 1;
    // The second function lets the held call go and moves time on, which frees a start that is
    // still waiting.
    testing::BackgroundCall start([&] { return (*recorder)->start(tasks); }, [&] {
        mic->release_held();
        tasks.advance(1s);
    });
    ASSERT_TRUE(mic->wait_for_held());
    // The clock must not move before the limit is armed, or the five seconds would be counted from
    // a later moment and the next checks would miss.
    ASSERT_TRUE(tasks.wait_for_pending(armed));  // the start's five-second limit is armed
    tasks.advance(4999ms);
    // A zero wait just polls: at 4,999 ms the start must still be waiting, and one more
    // millisecond ends it.
    EXPECT_EQ(start.wait_for(0s), std::future_status::timeout);
    tasks.advance(1ms);
    auto started = start.get();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "Stream error: the microphone did not start in time");

    // The device now completes the play that the caller has given up on. The capture thread must
    // pause it again, or the microphone would keep running after a reported failure.
    mic->release_held();
    ASSERT_TRUE(mic->wait_for_streams([](const auto& streams) {
        return streams.back().plays == 1 && streams.back().pauses >= 1 && !streams.back().playing;
    }));
    recorder->reset();
    EXPECT_TRUE(log.has_message("Audio stream started after the caller timed out; pausing it"));
}

TEST_F(Recorder, AnOpenThatNeverAnswersFailsAfterTenSeconds) {
    auto mic = capture.add_microphone("Mic");
    mic->set_faults({.hold_build = true});
    // Opening runs on another thread because it blocks until the device answers or the limit
    // passes, and this thread has to move the clock.
    testing::BackgroundCall opening([&] { return open(); }, [&] {
        mic->release_held();
        tasks.advance(1s);
    });
    ASSERT_TRUE(mic->wait_for_held());
    ASSERT_TRUE(tasks.wait_for_pending(1));  // the open's ten-second limit is armed
    tasks.advance(9999ms);
    EXPECT_EQ(opening.wait_for(0s), std::future_status::timeout);
    tasks.advance(1ms);
    auto opened = opening.get();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "Stream error: the input device did not open in time");

    // The left-over thread builds its stream, finds nobody to command it and releases it.
    mic->release_held();
    // The open has already returned its error, so there is no recorder left to wait on; the test
    // watches the simulated stream instead.
    ASSERT_TRUE(mic->wait_for_streams(
        [](const auto& streams) { return streams.size() == 1 && streams[0].released; }));
}

TEST_F(Recorder, ChoosesTheNamedDeviceOrFallsBackToTheDefault) {
    capture.add_microphone("Default Mic");
    capture.add_microphone("USB Mic");
    struct Case {
        std::optional<std::string> asked;
        std::string opened;
        std::optional<std::string> requested;
        std::optional<std::string> missing;
    };
    // An empty name counts as no request. Names are matched with case, so "usb mic" opens the
    // default and is reported as both requested and missing, which lets a caller tell a fallback
    // from a plain default.
    const Case cases[] = {
        {std::nullopt, "Default Mic", std::nullopt, std::nullopt},
        {"", "Default Mic", std::nullopt, std::nullopt},
        {"USB Mic", "USB Mic", "USB Mic", std::nullopt},
        {"usb mic", "Default Mic", "usb mic", "usb mic"},
    };
    for (const auto& c : cases) {
        auto recorder = open(c.asked);
        ASSERT_TRUE(recorder);
        EXPECT_EQ((*recorder)->device_name, c.opened);
        EXPECT_EQ((*recorder)->requested_device, c.requested);
        EXPECT_EQ((*recorder)->missing_device, c.missing);
    }
    EXPECT_TRUE(log.has_message("Selected input device not found, using the system default"));
    EXPECT_TRUE(log.has_message("Found requested audio device"));
}

TEST_F(Recorder, DeviceFaultsGiveTheirErrors) {
    auto mic = capture.add_microphone("Mic");
    capture.set_enumeration_error("enumeration broke");
    // A name is given because the fault lies in listing the devices, which a lookup by name
    // depends on.
    EXPECT_EQ(open("Other").error().text(), "Failed to get device config: enumeration broke");
    capture.set_enumeration_error(std::nullopt);

    capture.set_default(std::nullopt);
    EXPECT_EQ(open().error().text(), "No input device available");
    // Puts the default back, since the remaining steps open without a name.
    capture.set_default(0);

    mic->set_faults({.build_error = "device busy"});
    EXPECT_EQ(open().error().text(), "Stream error: device busy");
    EXPECT_TRUE(log.has_message("Failed to build stream: device busy"));

    // An unreadable name does not stop the open and merely leaves the name empty. The play fault
    // appears later, from start, because opening builds the stream without playing it.
    mic->set_faults({.name_error = "unnamed", .play_error = "cannot play"});
    auto recorder = open();
    ASSERT_TRUE(recorder);
    EXPECT_EQ((*recorder)->device_name, "");
    EXPECT_EQ((*recorder)->start(tasks).error().text(), "Stream error: cannot play");
    EXPECT_TRUE(log.has_message("Failed to start stream: cannot play"));
}

TEST_F(Recorder, PauseAndReleaseStopTheStreamOnTheCaptureThread) {
    auto mic = capture.add_microphone("Mic");
    auto recorder = open_and_start();
    ASSERT_TRUE(recorder->pause());
    // The stream is stopped on the capture thread, so the test waits for the state to change
    // instead of reading it at once.
    ASSERT_TRUE(mic->wait_for_streams(
        [](const auto& streams) { return !streams[0].playing && streams[0].pauses == 1; }));
    // Destroying the recorder waits for the capture thread to finish, which is why the released
    // stream and the shutdown message can be checked without a further wait.
    recorder.reset();
    EXPECT_TRUE(mic->streams()[0].released);
    EXPECT_TRUE(log.has_message("Audio stream paused"));
    EXPECT_TRUE(log.has_message("Audio capture thread shutting down"));
}

TEST_F(Recorder, StreamErrorsAreOnlyLogged) {
    auto mic = capture.add_microphone("Mic");
    auto recorder = open_and_start();
    mic->report_stream_error("device unplugged");
    EXPECT_TRUE(log.has_message("Audio stream error: device unplugged"));
    const float frame[] = {0.1f, 0.1f};
    // The recorder stays usable after a reported stream error: the next delivery is still stored.
    mic->deliver(frame, 2);
    EXPECT_EQ(samples().size(), 1u);
}

// Two recorders on one microphone hear the same audio (the take and the hands-free listener).
TEST_F(Recorder, TwoRecordersShareAMicrophone) {
    auto mic = capture.add_microphone("Mic");
    auto first = open_and_start();
    auto other_buffer = std::make_shared<TakeBuffer>();
    // Has its own buffer but shares the flag, so one switch governs both recorders.
    auto second = AudioRecorder::open({capture, clock, tasks}, other_buffer, recording, std::nullopt);
    ASSERT_TRUE(second);
    ASSERT_TRUE((*second)->start(tasks));
    // A stereo 16-bit WAV file of 480 frames at half scale.
    std::vector<std::uint8_t> pcm;
    platform::sim::encode_samples(std::vector<float>(960, 0.5f), SampleFormat::I16, pcm);
    std::string wav = "RIFF";
    // Appends the lowest n bytes of a number, least significant first, as WAV headers require.
    auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) wav.push_back(char((v >> (8 * i)) & 0xFF));
    };
    // The RIFF size counts everything after its own eight bytes: 4 for "WAVE", 24 for the format
    // chunk, 8 for the data header and then the samples. With 960 two-byte samples that is 36 +
    // 1920 = 1956.
    le(36 + std::uint32_t(pcm.size()), 4);
    wav += "WAVEfmt ";
    // The field order is fixed by the format: chunk length 16, PCM, two channels, sample rate,
    // bytes per second (48000 * 4), bytes per frame (2 channels * 2) and bits per sample.
    le(16, 4), le(1, 2), le(2, 2), le(48000, 4), le(48000 * 4, 4), le(4, 2), le(16, 2);
    wav += "data";
    le(std::uint32_t(pcm.size()), 4);
    wav.append(pcm.begin(), pcm.end());
    testing::write_file(root.path() / "tone.wav", wav);

    ASSERT_TRUE(mic->deliver_wav(root.path() / "tone.wav", 100));
    ASSERT_EQ(samples().size(), 480u);
    EXPECT_EQ(other_buffer->get(), samples());
    // Allows for rounding to 16 bits, where one step is about 0.00003.
    EXPECT_NEAR(samples()[0], 0.5f, 1e-4);
}

}  // namespace
}  // namespace mt::services::audio
