#include "services/wake_listener/wake_listener.h"
#include "services/wake_listener/wake_take_tasks.h"

#include "platform/sim/audio_devices.h"
#include "platform/sim/fake_clock.h"
#include "support/log_capture.h"
#include "support/manual_scheduler.h"
#include "support/test_files.h"
#include "wake_test_support.h"

#include <gtest/gtest.h>

namespace mt::services::wake_listener {
namespace {

using namespace std::chrono_literals;
using testing::DecoderScript;
using testing::FakeTake;
using testing::kLoud;

struct Clocked {
    platform::sim::FakeClock clock;
    app::ManualScheduler tasks{clock};
};

class Listener : public ::testing::Test {
  protected:
    mt::testing::TemporaryFolder root;
    mt::testing::LogCapture log{root.path() / "test.log"};
    std::shared_ptr<Clocked> clocked = std::make_shared<Clocked>();
    std::shared_ptr<base::TaskScheduler> tasks{clocked, &clocked->tasks};
    platform::sim::SimAudioCapture capture;
    std::shared_ptr<platform::sim::SimMicrophone> desk = capture.add_microphone("Desk");
    FakeTake take;
    std::shared_ptr<DecoderScript> script = std::make_shared<DecoderScript>();
    std::shared_ptr<WakeMicrophoneSlot> slot = std::make_shared<WakeMicrophoneSlot>();
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<WakeListenerStatus> status = std::make_shared<WakeListenerStatus>();
    std::unique_ptr<WakeListener> listener;

    WakeListenerLinks links() {
        return {tasks, &capture, &clocked->clock, testing::loudness_seams(), take.links};
    }
    void start(std::uint32_t rate = 16000, std::optional<std::string> chosen = std::nullopt) {
        listener = std::make_unique<WakeListener>(
            links(), WakeListenerInputs{slot, rate, std::move(chosen),
                                        std::make_unique<testing::ScriptedDecoder>(script), stop, status});
    }
    void open_microphone(std::optional<std::string> chosen = std::nullopt) {
        auto opened = open_wake_microphone(links().recorder_services(), slot->samples, slot->recording_flag, chosen);
        ASSERT_TRUE(opened) << opened.error();
        status->on_default_microphone = (*opened)->missing_device.has_value();
        slot->install_microphone(std::move(*opened));
    }

    // One poll 30 ms on, with `samples` collected meanwhile; its answer.
    bool poll(const std::vector<float>& samples = {}) {
        clocked->tasks.advance(kWakePoll);
        slot->samples->with([&](std::vector<float>& buffer) { buffer.insert(buffer.end(), samples.begin(), samples.end()); });
        return listener->poll();
    }
    // An utterance of `speech` loud frames and the 300 ms that end it, at 16 kHz, a frame a poll.
    void speak(std::size_t speech = 20) {
        for (std::size_t f = 0; f < speech + kEndFrames; ++f) {
            poll(std::vector<float>(kWakeFrame, f < speech ? kLoud : 0.0f));
        }
    }
    void quiet_for(std::chrono::milliseconds span) {
        for (auto t = 0ms; t < span; t += kWakePoll) poll(std::vector<float>(kWakeFrame, 0.0f));
    }
    std::size_t lines_ending(std::string_view message) const {
        std::size_t n = 0;
        for (const auto& line : log.lines()) n += line.ends_with(message);
        return n;
    }
    std::size_t streams_playing() const {
        std::size_t n = 0;
        for (const auto& stream : desk->streams()) n += stream.playing && !stream.released;
        return n;
    }
};

TEST_F(Listener, ASpokenStartStartsATakeAndOpensTheQuietPeriod) {
    start();
    script->say("Wake up.");
    speak();
    ASSERT_EQ(script->decodes(), 1u);
    EXPECT_EQ(script->sample_counts[0], kPaddedSamples);  // 20 frames of speech and 90 ms: padded
    EXPECT_EQ(lines_ending("[Wake] Start"), 1u);
    clocked->tasks.run_ready();
    EXPECT_EQ(take.hotkey_calls(), std::vector<std::optional<bool>>{false});
    EXPECT_TRUE(take.recording->load());

    // For 1.5 s after the command nothing is heard.
    script->say("Go to sleep.");
    quiet_for(600ms);
    speak();
    EXPECT_EQ(script->decodes(), 1u);
    quiet_for(600ms);
    speak();
    ASSERT_EQ(script->decodes(), 2u);
    EXPECT_EQ(lines_ending("[Wake] Stop"), 1u);
    EXPECT_TRUE(take.links.sleep_phrase_stop->load());
}

TEST_F(Listener, NothingIsDecodedWhileATakeIsFinishing) {
    start();
    take.links.take_finishing->store(true);
    speak();
    EXPECT_EQ(script->decodes(), 0u);
    take.links.take_finishing->store(false);
    speak();
    EXPECT_EQ(script->decodes(), 1u);
}

TEST_F(Listener, ABacklogOfMoreThanTwoSecondsIsDropped) {
    start();
    poll(std::vector<float>(32001, kLoud));
    EXPECT_EQ(lines_ending("[Wake] decoding fell behind, dropping 32001 samples"), 1u);
    poll(std::vector<float>(32000, 0.0f));
    EXPECT_EQ(lines_ending("dropping 32000 samples"), 0u);
}

TEST_F(Listener, TheStopFlagSetDuringADecodeEndsTheListenerWithoutActing) {
    start();
    script->say("Wake up");
    script->during_decode = [this] { stop->store(true); };
    bool running = true;
    for (std::size_t f = 0; f < 30 && running; ++f) running = poll(std::vector<float>(kWakeFrame, f < 20 ? kLoud : 0.0f));
    EXPECT_FALSE(running);
    EXPECT_EQ(script->decodes(), 1u);
    EXPECT_EQ(lines_ending("[Wake] Start"), 0u);
    EXPECT_EQ(clocked->tasks.pending(), 0u);
}

TEST_F(Listener, CommandsAcrossALockAreDroppedWithoutAQuietPeriod) {
    start();
    script->say("Go to sleep");
    script->during_decode = [this] { slot->reopen_after_unlock.store(true); };
    take.recording->store(true);
    speak();
    EXPECT_EQ(lines_ending("[Wake] command dropped, the screen locked while it was decoded"), 1u);
    EXPECT_FALSE(take.links.sleep_phrase_stop->load());

    // A start is refused while the screen is locked.
    script->during_decode = nullptr;
    take.recording->store(false);
    slot->reopen_after_unlock.store(false);
    take.locked->store(true);
    script->say("wake up");
    speak();
    EXPECT_EQ(script->decodes(), 1u);  // a lock seen as the utterance ends: not decoded
    take.locked->store(false);
    script->during_decode = [this] { take.locked->store(true); };
    speak();
    EXPECT_EQ(lines_ending("[Wake] start ignored, the screen is locked"), 1u);
    // No quiet period was started: the next utterance is heard at once.
    take.locked->store(false);
    script->during_decode = nullptr;
    script->say("wake up");
    speak();
    EXPECT_EQ(lines_ending("[Wake] Start"), 1u);
}

TEST_F(Listener, APausedTakeIsStoppedWithoutTheSleepMark) {
    start();
    take.recording->store(true);
    take.links.take_paused->store(true);
    script->say("pause recording");  // belongs to a take that records
    speak();
    EXPECT_EQ(clocked->tasks.pending(), 0u);
    script->say("Go to sleep.");
    speak();
    EXPECT_EQ(lines_ending("[Wake] Stop"), 1u);
    EXPECT_FALSE(take.links.sleep_phrase_stop->load());
}

TEST_F(Listener, ALockClosesTheMicrophoneAndTheUnlockReopensIt) {
    open_microphone();
    start(48000);
    ASSERT_EQ(streams_playing(), 1u);
    take.locked->store(true);
    watch_lock_once(*slot, take.links.is_screen_locked);
    EXPECT_EQ(streams_playing(), 0u);
    EXPECT_EQ(lines_ending("[Wake] screen locked, microphone closed"), 1u);
    EXPECT_FALSE(slot->recording_flag->get());

    // A microphone opened meanwhile is released at once.
    auto late = open_wake_microphone(links().recorder_services(), slot->samples, slot->recording_flag, std::nullopt);
    ASSERT_TRUE(late);
    slot->install_microphone(std::move(*late));
    EXPECT_FALSE(slot->has_microphone());
    EXPECT_EQ(streams_playing(), 0u);

    for (int i = 0; i < 200; ++i) poll();  // 6 s locked: no watchdog
    EXPECT_EQ(lines_ending("[Wake] no microphone audio, opening the microphone again"), 0u);
    take.locked->store(false);
    watch_lock_once(*slot, take.links.is_screen_locked);
    poll();
    EXPECT_EQ(lines_ending("[Wake] screen unlocked, opening the microphone"), 1u);
    EXPECT_EQ(streams_playing(), 1u);
    EXPECT_TRUE(slot->recording_flag->get());
}

TEST_F(Listener, AnUnpluggedMicrophoneIsReopenedEveryThreeSecondsAndWarnedOnce) {
    open_microphone();
    start(48000);
    capture.remove_all();
    for (int i = 0; i < 99; ++i) poll();  // 2.97 s
    EXPECT_EQ(lines_ending("[Wake] no microphone audio, opening the microphone again"), 0u);
    poll();
    for (int i = 0; i < 200; ++i) poll();  // 6 s more: two more attempts
    EXPECT_EQ(lines_ending("[Wake] no microphone audio, opening the microphone again"), 1u);
    EXPECT_EQ(lines_ending("[Wake] Hands-free listening could not open the microphone: No input device available"),
              3u);
    EXPECT_TRUE(status->no_audio.load());

    desk = capture.add_microphone("Desk");
    for (int i = 0; i < 100; ++i) poll();
    ASSERT_TRUE(slot->has_microphone());
    poll(std::vector<float>(1440, 0.1f));
    EXPECT_FALSE(status->no_audio.load());
    EXPECT_EQ(lines_ending("[Wake] microphone audio is back"), 1u);
}

TEST_F(Listener, AMissingChosenMicrophoneFallsBackAndIsLookedForAfterTheTake) {
    open_microphone("Headset");
    start(48000, "Headset");
    EXPECT_TRUE(status->on_default_microphone.load());
    capture.add_microphone("Headset");
    take.recording->store(true);
    for (int i = 0; i < 150; ++i) poll(std::vector<float>(1440, 0.0f));  // 4.5 s into a take
    EXPECT_EQ(lines_ending("[Wake] chosen microphone is back, switching to it"), 0u);
    take.recording->store(false);
    poll(std::vector<float>(1440, 0.0f));
    EXPECT_EQ(lines_ending("[Wake] chosen microphone is back, switching to it"), 1u);
    EXPECT_FALSE(status->on_default_microphone.load());
}

class TakeTasks : public Listener {};

TEST_F(TakeTasks, AStartDuringWhichTheScreenLocksIsStoppedAgain) {
    take.on_hotkey = [this](std::optional<bool> expected) {
        if (expected == false) {
            ++*take.links.take_counter;
            take.recording->store(true);
            take.locked->store(true);
        }
    };
    wake_start_take_task(take.links, false);
    EXPECT_EQ(take.hotkey_calls(), (std::vector<std::optional<bool>>{false, true}));
    EXPECT_TRUE(take.links.screen_locked_during_take->load());
    EXPECT_EQ(lines_ending("[Wake] screen locked as the take started, stopping it"), 1u);
}

TEST_F(TakeTasks, AStartThatStartedNothingIsNotStoppedAgain) {
    take.recording->store(true);  // a take records already: the handler ignores the start
    take.on_hotkey = [this](std::optional<bool>) { take.locked->store(true); };
    wake_start_take_task(take.links, false);
    EXPECT_EQ(take.hotkey_calls(), std::vector<std::optional<bool>>{false});
    EXPECT_FALSE(take.links.screen_locked_during_take->load());

    take.recording->store(false);
    wake_start_take_task(take.links, false);
    EXPECT_EQ(lines_ending("[Wake] start ignored, the screen is locked"), 1u);
    EXPECT_EQ(take.hotkey_calls().size(), 1u);
}

TEST_F(TakeTasks, AStopAfterTheTakeEndedClearsTheMarksItSet) {
    take.links.sleep_phrase_stop->store(true);
    take.links.unsilenced_pause_count->store(2);
    wake_start_take_task(take.links, true);
    EXPECT_EQ(take.hotkey_calls(), std::vector<std::optional<bool>>{true});
    EXPECT_FALSE(take.links.sleep_phrase_stop->load());
    EXPECT_EQ(take.links.unsilenced_pause_count->load(), 0u);

    take.recording->store(true);
    take.links.sleep_phrase_stop->store(true);
    wake_start_take_task(take.links, true);
    EXPECT_TRUE(take.links.sleep_phrase_stop->load());
}

TEST_F(TakeTasks, ARefusedPauseIsOneLogLine) {
    wake_pause_resume_task(take.links, WakeCommand::Pause, clocked->tasks.now());
    wake_pause_resume_task(take.links, WakeCommand::Resume, clocked->tasks.now());
    EXPECT_EQ(lines_ending("[Wake] Pause refused: Not currently recording"), 1u);
    std::size_t refusals = 0;
    for (const auto& line : log.lines()) refusals += line.find("refused") != std::string::npos;
    EXPECT_EQ(refusals, 1u);
    EXPECT_EQ(take.calls->actions, (std::vector<std::string>{"pause", "resume"}));
}

}  // namespace
}  // namespace mt::services::wake_listener
