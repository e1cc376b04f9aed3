#include "platform/sim/audio_devices.h"
#include "platform/sim/fake_clock.h"
#include "services/audio/active_recorder.h"
#include "services/audio/screen_lock_watch.h"
#include "support/log_capture.h"
#include "support/manual_scheduler.h"
#include "support/test_files.h"

#include <thread>

#include <gtest/gtest.h>

namespace mt::services::audio {
namespace {

using namespace std::chrono_literals;

class LockWatch : public ::testing::Test {
  protected:
    testing::TemporaryFolder root;
    testing::LogCapture log{root.path() / "test.log"};
    platform::sim::FakeClock clock;
    app::ManualScheduler tasks{clock};
    std::atomic<bool> recording = false;
    std::atomic<bool> locked = false;
    std::atomic<bool> finishing = false;
    std::atomic<bool> flag = false;
    std::atomic<int> lock_checks = 0, pauses = 0, stops = 0;
    ScreenLockWatch watch{{
        tasks,
        [this] { return recording.load(); },
        [this] {
            ++lock_checks;
            return locked.load();
        },
        finishing,
        flag,
        [this] { ++pauses; },
        [this] { ++stops; },
    }};

    void poll_after(std::chrono::milliseconds wait) {
        clock.advance(wait);
        watch.poll();
    }
    std::size_t stop_lines() const {
        std::size_t n = 0;
        for (const auto& line : log.lines()) {
            n += line.ends_with("[Lock] screen locked during a take, stopping it");
        }
        return n;
    }
};

TEST_F(LockWatch, WithoutATakeALockIsNotEvenLookedAt) {
    locked = true;
    for (int i = 0; i < 8; ++i) poll_after(250ms);
    EXPECT_EQ(lock_checks, 0);
    EXPECT_EQ(pauses + stops, 0);
    EXPECT_FALSE(flag);
}

TEST_F(LockWatch, OnePausePerTakeAndAStopEveryTwoSeconds) {
    recording = true;
    poll_after(250ms);
    EXPECT_EQ(pauses + stops, 0);

    locked = true;
    poll_after(250ms);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(flag);
    EXPECT_EQ(stop_lines(), 1u);

    for (int i = 0; i < 7; ++i) poll_after(250ms);  // 1.75 s after the stop
    EXPECT_EQ(stops, 1);
    poll_after(250ms);  // 2 s
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(stop_lines(), 2u);

    // An unlock changes nothing: the flag stays, nothing resumes or repeats.
    locked = false;
    flag = true;
    for (int i = 0; i < 12; ++i) poll_after(250ms);
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(flag);
}

TEST_F(LockWatch, NoStopWhileFinishing) {
    recording = true;
    locked = true;
    finishing = true;
    for (int i = 0; i < 12; ++i) poll_after(250ms);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(flag);
    finishing = false;
    poll_after(250ms);
    EXPECT_EQ(stops, 1);
}

TEST_F(LockWatch, ASecondTakeGetsItsOwnPause) {
    recording = true;
    locked = true;
    poll_after(250ms);
    recording = false;
    poll_after(250ms);
    flag = false;  // the next take's start clears it
    recording = true;
    poll_after(250ms);  // less than 2 s after the first stop: forgotten with the first take
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(flag);
}

TEST_F(LockWatch, TheThreadPollsEveryQuarterSecond) {
    recording = true;
    locked = true;
    std::jthread thread([this](std::stop_token stop) { watch.run(stop); });
    ASSERT_TRUE(tasks.wait_for_sleepers(1));
    tasks.advance(249ms);
    EXPECT_EQ(lock_checks, 0);
    tasks.advance(1ms);
    ASSERT_TRUE(tasks.wait_until_settled(1, [] { return false; }));
    EXPECT_EQ(stops, 1);
    thread.request_stop();
    tasks.advance(250ms);
}

TEST(LockWatchRecorder, ThePauseGoesToTheActiveRecorder) {
    platform::sim::FakeClock clock;
    app::ManualScheduler tasks{clock};
    platform::sim::SimAudioCapture capture;
    auto mic = capture.add_microphone("Mic");
    pause_active_recorder();  // an empty slot: nothing to do
    auto recorder = AudioRecorder::open({capture, clock, tasks}, std::make_shared<TakeBuffer>(),
                                        std::make_shared<RecordingFlag>(true), std::nullopt);
    ASSERT_TRUE(recorder);
    ASSERT_TRUE((*recorder)->start(tasks));
    active_recorder().set(std::move(*recorder));
    pause_active_recorder();
    EXPECT_TRUE(mic->wait_for_streams([](const auto& s) { return s[0].pauses == 1; }));
    active_recorder().take();
}

}  // namespace
}  // namespace mt::services::audio
