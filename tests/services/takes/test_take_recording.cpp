#include "services/session/live_settings.h"
#include "platform/posix/file_faults.h"
#include "services/takes/recording_hotkey.h"
#include "services/takes/recording_monitor.h"
#include "services/takes/stop_watchdog.h"
#include "services/takes/take_cancel.h"
#include "services/takes/take_pause.h"
#include "services/takes/take_start.h"
#include "services/takes/take_stop.h"
#include "services/takes/untranscribed_recordings.h"
#include "support/log_capture.h"
#include "support/null_engine.h"
#include "take_test_support.h"

#include <cerrno>
#include <cmath>
#include <fstream>

#include <fmt/format.h>
#include <sndfile.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace mt::services::takes {
namespace {

using namespace std::chrono_literals;

class TakeTest : public ::testing::Test {
  protected:
    testing::TemporaryFolder root;
    testing::LogCapture log{root.path() / "test.log"};
    TakeHarness take{root.path()};

    Outcome start(StartOptions options = {}) {
        return take.run_with_clock([&] { return start_recording(take.links, options); });
    }
    std::expected<TranscriptionResult, std::string> stop(StopOptions options = {}) {
        return take.run_with_clock([&] { return stop_recording_and_transcribe(take.links, options); });
    }
    std::vector<float> buffer() { return take.links.state->take_samples->get(); }
    // The hot key's stop requests to the main window so far.
    std::size_t stop_requests() {
        const auto names = take.event_names();
        return std::size_t(std::count(names.begin(), names.end(), "global-toggle-recording"));
    }
};

// --- Take start ---

TEST_F(TakeTest, AStopDuringTheStartCueRecordsNothing) {
    take.open_microphone();
    audio::recording_cue_mode().store(audio::kCueBeep);
    auto starting = take.in_background([&] { return start_recording(take.links, {}); });
    ASSERT_TRUE(take.tasks->wait_for_sleepers(1));  // the start cue sounds
    take.microphone->deliver_floats(std::vector<float>(960, 0.5f));
    EXPECT_TRUE(buffer().empty());

    auto stopped = stop_recording_and_transcribe(take.links, {});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), kStoppedBeforeStartSound);
    EXPECT_FALSE(take.links.state->take_finishing->load());
    take.tasks->advance(1s);
    auto started = starting.get();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), kStoppedBeforeStartSound);
    take.microphone->deliver_floats(std::vector<float>(960, 0.5f));
    EXPECT_TRUE(buffer().empty());
    EXPECT_FALSE(take.links.state->is_recording->get());
    EXPECT_EQ(take.desktop.stop_cues.load(), 1);
}

TEST_F(TakeTest, CaptureBeginsOnlyAfterTheStartCue) {
    take.open_microphone();
    audio::recording_cue_mode().store(audio::kCueBeep);
    ASSERT_TRUE(start());
    take.microphone->deliver_floats(std::vector<float>(960, 0.5f));
    EXPECT_EQ(buffer().size(), 480u);  // stereo frames mixed to mono
    EXPECT_EQ(take.links.state->pending_start_take->load(), 0u);
    EXPECT_EQ(take.links.state->take_counter->load(), 1u);
}

TEST_F(TakeTest, RefusalsOfTheStart) {
    take.open_microphone();
    take.links.state->take_finishing->store(true);
    EXPECT_EQ(start().error(), kStillFinishing);
    EXPECT_EQ(take.links.state->last_engine_use->load(), 0u);  // nothing changed
    take.links.state->take_finishing->store(false);

    take.desktop.screen_locked = true;
    EXPECT_EQ(start().error(), kScreenLocked);
    EXPECT_FALSE(take.links.state->is_recording->get());
    take.desktop.screen_locked = false;

    ASSERT_TRUE(start());
    EXPECT_EQ(start().error(), kAlreadyRecording);
}

TEST_F(TakeTest, TheScreenLockedDuringTheCueWait) {
    take.open_microphone();
    audio::pending_stop_cues().store(1);  // a stop cue still plays
    auto starting = take.in_background([&] { return start_recording(take.links, {}); });
    ASSERT_TRUE(take.tasks->wait_for_sleepers(1));
    take.desktop.screen_locked = true;
    audio::pending_stop_cues().store(0);
    take.tasks->advance(20ms);
    EXPECT_EQ(starting.get().error(), kScreenLocked);
    EXPECT_FALSE(take.links.state->is_recording->get());
    EXPECT_EQ(take.links.state->pending_start_take->load(), 0u);
}

TEST_F(TakeTest, ACueStillPlayingIsWaitedForAtMostFourSeconds) {
    take.open_microphone();
    audio::pending_stop_cues().store(1);
    const auto began = take.tasks->now();
    ASSERT_TRUE(start());
    EXPECT_GE(take.tasks->now() - began, 4s);
    EXPECT_TRUE(log.has_message("[Cue] a cue was still playing after 4.0s; starting anyway"));
}

TEST_F(TakeTest, WithoutARecorderOrAWorkingMicrophone) {
    EXPECT_EQ(start().error(), kRecorderNotInitialized);
    EXPECT_FALSE(take.links.state->is_recording->get());

    take.open_microphone();
    take.microphone->set_faults({.play_error = "device unplugged"});
    EXPECT_EQ(start().error(), kMicrophoneCouldNotStart);
    EXPECT_FALSE(take.links.state->is_recording->get());
    EXPECT_TRUE(log.has_message("Microphone did not start: Stream error: device unplugged") ||
                log.has_message("Microphone did not start: device unplugged"));
}

TEST_F(TakeTest, LiveTypingIsDecidedByTheTakeAndItsTarget) {
    services::live_typing_setting.store(true);
    struct Case {
        bool system;
        bool auto_paste;
        std::optional<std::string> target;
        int live_typing_starts;
        bool remote_line;
    };
    const Case cases[] = {
        {false, true, "Word", 0, false},
        {true, true, "Word", 1, false},
        {true, true, "MSTSC", 0, true},
        {true, false, "mstsc", 0, false},
        {true, true, std::nullopt, 1, false},
    };
    take.open_microphone();
    for (const auto& c : cases) {
        testing::TemporaryFolder case_root;
        testing::LogCapture case_log{case_root.path() / "case.log"};
        take.engines.live_typing_starts = 0;
        take.desktop.auto_paste = c.auto_paste;
        take.desktop.target_name = c.target;
        ASSERT_TRUE(start({.system_recording = c.system}));
        EXPECT_EQ(take.engines.live_typing_starts.load(), c.live_typing_starts) << c.target.value_or("none");
        EXPECT_EQ(case_log.has_message(
                      "Live typing: off for a remote desktop window, the finished text is typed at the stop"),
                  c.remote_line);
        cancel_transcription(take.links);
    }
    services::live_typing_setting.store(false);
}

TEST_F(TakeTest, LiveTypingOffGivesAClosedChannelAndNoWarmUp) {
    take.open_microphone();
    take.desktop.target_name = "Word";
    ASSERT_TRUE(start({.system_recording = true}));
    EXPECT_EQ(take.engines.live_typing_starts.load(), 1);
    EXPECT_EQ(take.engines.prewarms.load(), 0);
    ASSERT_EQ(take.engines.streaming_with_config.size(), 1u);
    EXPECT_FALSE(take.engines.streaming_with_config[0]);
}

TEST_F(TakeTest, TheLiveTextChannelKeepsTheLatestValue) {
    auto [sender, receiver] = live_text_channel();
    EXPECT_TRUE(sender.send({"one", 0}));
    EXPECT_TRUE(sender.send({"one two", 3}));
    EXPECT_EQ(receiver.try_take(), (LiveTextMessage{"one two", 3}));
    EXPECT_EQ(receiver.try_take(), std::nullopt);
    auto waiting = std::async(std::launch::async, [&] { return receiver.wait_take(); });
    sender.send({"three", 7});
    EXPECT_EQ(waiting.get(), (LiveTextMessage{"three", 7}));
    sender.close();
    EXPECT_TRUE(receiver.sender_closed());
    EXPECT_EQ(receiver.wait_take(), std::nullopt);

    auto [lonely, gone] = live_text_channel();
    { LiveTextReceiver dropped = std::move(gone); }
    EXPECT_FALSE(lonely.receiver_exists());
    EXPECT_FALSE(lonely.send({"lost", 0}));
}

TEST(RemoteDesktopNames, TheWordsInAnyCase) {
    for (std::string_view name : {"mstsc", "MSTSC", "Citrix Workspace", "AnyDesk", "Royal TSX", "vncviewer64"}) {
        EXPECT_TRUE(is_remote_desktop_app(name)) << name;
    }
    for (std::string_view name : {"Word", "notepad", "remote", "vnc"}) EXPECT_FALSE(is_remote_desktop_app(name)) << name;
}

TEST(LiveSettings, EnglishLanguages) {
    for (std::string_view l : {"EN", "en-GB", "en_us", "English", " en "})
        EXPECT_TRUE(services::language_text_is_english(l)) << l;
    for (std::string_view l : {"eng", "e", "", "de", "fr-en"})
        EXPECT_FALSE(services::language_text_is_english(l)) << l;
}

// --- Hot-key handler ---

TEST_F(TakeTest, AHotKeyStartShowsTheOverlayThenTellsThePages) {
    take.open_microphone();
    take.run_with_clock([&] { handle_recording_hotkey(take.links, std::nullopt); return 0; });
    const auto names = take.event_names();
    const auto overlay = std::find(names.begin(), names.end(), "(overlay shown)");
    const auto started = std::find(names.begin(), names.end(), "global-recording-started");
    ASSERT_NE(overlay, names.end());
    ASSERT_NE(started, names.end());
    EXPECT_LT(overlay, started);
    EXPECT_TRUE(take.links.state->hotkey_take->load());
    EXPECT_TRUE(take.links.state->system_recording->load());
    EXPECT_EQ(take.desktop.paste_generation.load(), 1);
}

TEST_F(TakeTest, ARefusedHotKeyStartReportsTheExactText) {
    take.open_microphone();
    take.desktop.screen_locked = true;
    take.run_with_clock([&] { handle_recording_hotkey(take.links, std::nullopt); return 0; });
    const auto events = take.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "global-recording-error");
    EXPECT_EQ(events[0].payload, "The screen is locked");
    EXPECT_FALSE(take.links.state->hotkey_take->load());

    take.links.state->take_finishing->store(true);
    take.run_with_clock([&] { handle_recording_hotkey(take.links, std::nullopt); return 0; });
    EXPECT_EQ(take.events().size(), 1u);
    EXPECT_TRUE(log.has_message("[Hotkey] Ignored: previous take is still processing"));
}

TEST_F(TakeTest, ThePracticeRule) {
    take.open_microphone();
    struct Case {
        bool box_open;
        std::optional<ForegroundApp> front;
        bool practice;
    };
    const Case cases[] = {{true, std::nullopt, true}, {true, ForegroundApp{"Word", 7, 9}, false}, {false, std::nullopt, false}};
    for (const auto& c : cases) {
        take.links.state->practice_box_open->store(c.box_open);
        take.desktop.front = c.front;
        take.run_with_clock([&] { handle_recording_hotkey(take.links, false); return 0; });
        EXPECT_EQ(take.links.state->practice_take->load(), c.practice);
        cancel_transcription(take.links);
    }
}

// Before, a hot-key take started in the program's own window took the last application used as
// its target, and live typing raised that application over the window (and the practice box).
TEST_F(TakeTest, AHotkeyTakeInTheProgramsOwnWindowRaisedTheLastApplicationOverIt) {
    take.open_microphone();
    struct Case {
        bool own_window;
        bool practice_box;
        std::optional<std::string> live_typing_target;
    };
    const Case cases[] = {{true, false, std::nullopt}, {true, true, std::nullopt}, {false, false, "Mousepad"}};
    const std::string own_line = "[Paste target] start: Marrowtindle's own window, no other application is raised";
    std::size_t own_takes = 0;
    for (const auto& c : cases) {
        take.desktop.target_name = "Mousepad";  // used once before, or in front now
        take.desktop.own_window_in_front = c.own_window;
        take.desktop.front = c.own_window ? std::nullopt : std::optional(ForegroundApp{"Mousepad", 7, 9});
        take.engines.live_typing_targets.clear();
        take.links.state->practice_box_open->store(c.practice_box);
        take.run_with_clock([&] { handle_recording_hotkey(take.links, false); return 0; });
        EXPECT_EQ(take.engines.live_typing_targets, std::vector<std::optional<std::string>>{c.live_typing_target})
            << c.own_window << c.practice_box;
        EXPECT_EQ(take.links.state->practice_take->load(), c.practice_box) << c.own_window << c.practice_box;
        own_takes += c.own_window ? 1 : 0;
        EXPECT_EQ(std::size_t(std::ranges::count_if(log.lines(), [&](const std::string& line) {
                      return line.ends_with(own_line);
                  })),
                  own_takes);
        cancel_transcription(take.links);
    }
}

TEST_F(TakeTest, TwoPressesDuringTheStartCue) {
    take.open_microphone();
    audio::recording_cue_mode().store(audio::kCueBeep);
    auto first = take.in_background([&] { handle_recording_hotkey(take.links, std::nullopt); });
    ASSERT_TRUE(take.tasks->wait_for_sleepers(1));
    handle_recording_hotkey(take.links, std::nullopt);  // finds the take recording: a stop request
    EXPECT_TRUE(take.links.state->stop_requested->load());
    EXPECT_EQ(stop_recording_and_transcribe(take.links, {}).error(), kStoppedBeforeStartSound);
    take.tasks->advance(1s);
    first.get();
    std::vector<std::string> names;
    std::vector<nlohmann::json> payloads;
    for (const auto& e : take.events()) {
        if (e.event.starts_with("global-")) {
            names.push_back(e.event);
            payloads.push_back(e.payload);
        }
    }
    ASSERT_EQ(names, (std::vector<std::string>{"global-toggle-recording", "global-recording-error"}));
    EXPECT_EQ(payloads[1], std::string(kStoppedBeforeStartSound));
}

TEST_F(TakeTest, TheExpectedStateMustMatch) {
    handle_recording_hotkey(take.links, true);
    EXPECT_TRUE(take.events().empty());
    EXPECT_TRUE(log.has_message("[Hotkey] Ignored: recording state changed before the command ran"));
}

// --- Recording monitor ---

TEST_F(TakeTest, TheMonitorEndsATakeAfterMoreThanThreeSecondsOfSilence) {
    take.open_microphone();
    take.recording_take(2000);
    const auto wall_ms = [&] {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 take.clock.system_now().time_since_epoch())
                                 .count());
    };
    (*audio::active_recorder().lock())->last_audio_ms->store(wall_ms() + 1);
    RecordingMonitor monitor(take.links);
    ASSERT_TRUE(monitor.pass());  // the grace starts
    take.clock.advance(3001ms);   // grace over, 3000 ms of silence
    ASSERT_TRUE(monitor.pass());
    EXPECT_EQ(stop_requests(), 0u);
    take.clock.advance(1ms);      // 3001 ms
    ASSERT_TRUE(monitor.pass());
    ASSERT_EQ(stop_requests(), 1u);
    EXPECT_TRUE(take.links.state->stop_requested->load());
    EXPECT_TRUE(take.links.state->microphone_stopped_last_take->load());
    take.clock.advance(10s);
    ASSERT_TRUE(monitor.pass());
    EXPECT_EQ(stop_requests(), 1u);  // reported once per take
    const auto names = take.event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "microphone-stopped"), 1);

    // The next start opens the microphone again.
    take.links.state->is_recording->set(false);
    const int opened_before = take.desktop.opened.load();
    reopen_microphone_if_needed(take.links);
    EXPECT_EQ(take.desktop.opened.load(), opened_before + 1);
    EXPECT_TRUE(log.has_message("Opening the microphone again (it stopped during the last take)"));
    EXPECT_FALSE(monitor.pass());
}

// A microphone that never sent sound logged "no sound for 1.8e+09s": silence was counted from a
// stamp of 0 and printed in exponent form.
TEST_F(TakeTest, SilenceIsCountedFromTheTakesStartAndPrintedInFixedSeconds) {
    take.open_microphone();
    take.recording_take(2000);
    (*audio::active_recorder().lock())->last_audio_ms->store(0);
    RecordingMonitor monitor(take.links);
    ASSERT_TRUE(monitor.pass());
    take.clock.advance(3001ms);
    ASSERT_TRUE(monitor.pass());
    ASSERT_EQ(stop_requests(), 1u);
    EXPECT_TRUE(log.has_message("Microphone sent no sound for 3.0s; ending the take"));
}

// The stop printed a take of three minutes as "(1.9e+02s)".
TEST_F(TakeTest, TheStopLogsTheTakesLengthInFixedSeconds) {
    take.open_microphone();
    take.recording_take(48000 * 192 + 24000);
    ASSERT_TRUE(stop({.auto_punctuate = false, .auto_save = false}));
    EXPECT_TRUE(log.has_message("Recorded 9240000 samples (192.50s) at 48000 Hz"));
}

TEST_F(TakeTest, AMonitorLevelIsZeroWhilePausedOrShort) {
    take.open_microphone();
    take.recording_take(1600);
    RecordingMonitor monitor(take.links);
    ASSERT_TRUE(monitor.pass());
    take.links.state->take_samples->set(std::vector<float>(3200, -0.5f));
    ASSERT_TRUE(monitor.pass());
    take.links.state->take_paused->store(true);
    take.clock.advance(60s);
    ASSERT_TRUE(monitor.pass());
    std::vector<nlohmann::json> levels;
    for (const auto& e : take.events()) {
        if (e.event == "audio-level") levels.push_back(e.payload);
    }
    EXPECT_EQ(levels, (std::vector<nlohmann::json>{0.0, 0.5, 0.0}));
    EXPECT_EQ(stop_requests(), 0u);
}

// --- Stop ---

TEST_F(TakeTest, ASecondStopAndAStopWithoutATake) {
    EXPECT_EQ(stop_recording_and_transcribe(take.links, {}).error(), kNotCurrentlyRecording);
    EXPECT_FALSE(take.links.state->take_finishing->load());
    take.recording_take(4800);
    take.links.state->take_finishing->store(true);
    EXPECT_EQ(stop_recording_and_transcribe(take.links, {}).error(), kNotCurrentlyRecording);
    EXPECT_TRUE(take.links.state->take_finishing->load());  // the first stop's hold stays
}

TEST_F(TakeTest, TheStopHandsTheWholeTakeOn) {
    take.open_microphone();
    take.recording_take(48000);
    take.links.state->sleep_phrase_stop->store(true);
    take.links.state->unsilenced_pause_count->store(2);
    auto result = stop({.auto_punctuate = false, .auto_save = false});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, "done");
    ASSERT_EQ(take.engines.finished.size(), 1u);
    const FinishingInput& input = take.engines.finished[0];
    EXPECT_EQ(input.samples->size(), 48000u);
    EXPECT_DOUBLE_EQ(input.duration_secs, 1.0);
    EXPECT_EQ(input.pause_phrase_count, 2u);
    EXPECT_TRUE(input.switches.sleep_phrase_stop);
    EXPECT_FALSE(input.switches.auto_punctuate);
    EXPECT_FALSE(input.switches.auto_save);
    EXPECT_EQ(input.edition, "general");
    EXPECT_FALSE(take.links.state->take_finishing->load());
    EXPECT_FALSE(take.links.state->is_recording->get());
    EXPECT_TRUE(buffer().empty());
    EXPECT_EQ(take.desktop.stop_cues.load(), 1);
}

TEST_F(TakeTest, TooQuietTakesAreRefusedWithoutAFileAndNaNPasses) {
    take.recording_take(4800, 0.0f);
    EXPECT_EQ(stop().error(), kAudioTooQuiet);
    EXPECT_EQ(take.files_kept(), 0u);

    take.recording_take(4800, std::nanf(""));
    EXPECT_TRUE(stop());
    EXPECT_EQ(take.engines.finished.size(), 1u);

    take.recording_take(0);
    EXPECT_EQ(stop().error(), kNoAudioRecorded);
}

TEST_F(TakeTest, APausedTakeIsPaddedWithSilence) {
    struct Case {
        std::size_t length;
        std::size_t padded;
    };
    for (const Case c : {Case{14400, 48000}, Case{480000, 504000}}) {
        take.engines.finished.clear();
        take.recording_take(c.length);
        take.links.state->take_paused->store(true);
        ASSERT_TRUE(stop());
        ASSERT_EQ(take.engines.finished.size(), 1u);
        EXPECT_EQ(take.engines.finished[0].samples->size(), c.padded);
        EXPECT_DOUBLE_EQ(take.engines.finished[0].duration_secs, double(c.length) / 48000.0);
        EXPECT_EQ(take.engines.finished[0].samples->back(), 0.0f);
        EXPECT_FALSE(take.links.state->take_paused->load());
    }
}

TEST_F(TakeTest, AnEngineThatCannotLoadKeepsExactlyOneWav) {
    take.recording_take(12345);
    take.engines.engine_error = "no model";
    auto result = stop();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(std::string(kNotReady) + " Your recording was kept as \"Marrowtindle recording "))
        << result.error();
    EXPECT_TRUE(result.error().ends_with(
        "\" in Marrowtindle's private folder. To transcribe it later, use Show recording and drop the file onto the "
        "Marrowtindle window."));
    ASSERT_EQ(take.files_kept(), 1u);
    const auto folder = root.path() / "data" / "Recordings not transcribed";
    const auto file = std::filesystem::directory_iterator(folder)->path();
    EXPECT_NE(result.error().find(file.filename().string()), std::string::npos);
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.frames, 12345);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX);
    std::vector<float> read(12345);
    EXPECT_EQ(sf_readf_float(sound, read.data(), 12345), 12345);
    EXPECT_EQ(read, std::vector<float>(12345, 0.25f));
    sf_close(sound);
    EXPECT_TRUE(take.engines.finished.empty());
}

TEST_F(TakeTest, FinishingErrorsKeepTheAudioUnlessNoSpeech) {
    take.recording_take(4800);
    take.engines.finish_error = "No speech detected in recording";
    EXPECT_EQ(stop().error(), "No speech detected in recording");
    EXPECT_EQ(take.files_kept(), 0u);

    take.recording_take(4800);
    take.engines.finish_error = "Transcription failed: decoder broke";
    auto result = stop();
    EXPECT_TRUE(result.error().starts_with("Transcription failed: decoder broke Your recording was kept as"));
    EXPECT_EQ(take.files_kept(), 1u);
    EXPECT_FALSE(take.links.state->take_finishing->load());
}

// A graphics driver can end the process inside the decode: on a card the take is on disk before
// the decode starts, let go of once it has its text, and kept once when the decode fails.
TEST_F(TakeTest, OnAGraphicsCardTheTakeIsKeptBeforeItsDecode) {
    struct CardEngine : testing::NullEngine {
        bool runs_on_graphics_card() const override { return true; }
    };
    std::vector<std::size_t> kept_during;
    take.engines.during_finish = [&] { kept_during.push_back(take.files_kept()); };

    take.recording_take(4800);
    ASSERT_TRUE(stop());
    EXPECT_EQ(kept_during, (std::vector<std::size_t>{0}));  // on the processor nothing is written
    {
        // The stop does not wait for an engine held elsewhere (the live preview on a card).
        auto held = take.links.state->main_engine->lock();
        take.recording_take(4800);
        ASSERT_TRUE(stop());
        EXPECT_EQ(kept_during.back(), 1u);
        EXPECT_EQ(take.files_kept(), 0u);
    }

    *take.links.state->main_engine->lock() = std::make_shared<CardEngine>();
    take.recording_take(4800);
    ASSERT_TRUE(stop());
    EXPECT_EQ(kept_during.back(), 1u);
    EXPECT_EQ(take.files_kept(), 0u);

    take.recording_take(4800);
    take.engines.finish_error = "No speech detected in recording";
    EXPECT_FALSE(stop());
    EXPECT_EQ(take.files_kept(), 0u);

    take.recording_take(4800);
    take.engines.finish_error = "Transcription failed: the device was lost";
    auto result = stop();
    ASSERT_FALSE(result);
    EXPECT_EQ(kept_during.back(), 1u);
    ASSERT_EQ(take.files_kept(), 1u);
    const auto file = std::filesystem::directory_iterator(root.path() / "data" / "Recordings not transcribed")->path();
    EXPECT_NE(result.error().find(file.filename().string()), std::string::npos) << result.error();
}

TEST_F(TakeTest, KeptFileNamesAndTheirFailures) {
    const auto folder = untranscribed_folder(root.path() / "data");
    ASSERT_TRUE(folder);
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 15;
    when.tm_hour = 9;
    const std::vector<float> samples(10, 0.1f);
    auto first = write_untranscribed_wav(*folder, samples, 48000, when);
    auto second = write_untranscribed_wav(*folder, samples, 48000, when);
    EXPECT_EQ(std::get<Kept>(first).file_name, "Marrowtindle recording 2026-12-15 09-00-00.wav");
    EXPECT_EQ(std::get<Kept>(second).file_name, "Marrowtindle recording 2026-12-15 09-00-00 (2).wav");
    for (int n = 3; n <= kMaxNameAttempts; ++n) {  // the other names of that second, taken
        std::ofstream(*folder / fmt::format("Marrowtindle recording 2026-12-15 09-00-00 ({}).wav", n));
    }
    auto full = write_untranscribed_wav(*folder, samples, 48000, when);
    ASSERT_TRUE(std::holds_alternative<KeepFailed>(full));
    EXPECT_TRUE(std::get<KeepFailed>(full).error.starts_with("could not create " + (*folder / "Marrowtindle recording 2026-12-15 09-00-00 (1000).wav").string() + ": "));
    EXPECT_EQ(compose_kept_note("M", full), "M The recording could not be saved.");
    EXPECT_EQ(compose_kept_note("M", write_untranscribed_wav(*folder, {}, 48000, when)), "M");

    // A write that fails part way leaves nothing behind.
    when.tm_hour = 10;
    platform::set_file_fault(platform::FileFault{platform::FileStep::Write, ENOSPC});
    auto failed = write_untranscribed_wav(*folder, std::vector<float>(10000, 0.1f), 48000, when);
    platform::set_file_fault(std::nullopt);
    ASSERT_TRUE(std::holds_alternative<KeepFailed>(failed));
    EXPECT_TRUE(std::get<KeepFailed>(failed).error.starts_with("could not write "));
    EXPECT_FALSE(std::filesystem::exists(*folder / "Marrowtindle recording 2026-12-15 10-00-00.wav"));
}

TEST_F(TakeTest, RevealCreatesAndOpensTheFolder) {
    ASSERT_TRUE(reveal_untranscribed_takes(take.links));
    ASSERT_EQ(take.desktop.opened_folders.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(take.desktop.opened_folders[0]));
    take.desktop.open_folder_error = "No such file";
    EXPECT_EQ(reveal_untranscribed_takes(take.links).error(), "Could not open the folder: No such file");
}

// --- Stop watchdog ---

TEST_F(TakeTest, TheWatchdogSkipsThreeWaysAndForcesTheRest) {
    take.recording_take(4800);
    const std::uint64_t armed = take.links.state->take_counter->load();
    take.links.state->take_finishing->store(true);
    EXPECT_EQ(force_stop_unhandled_take(take.links, armed), WatchdogOutcome::StopBeingFinished);
    EXPECT_TRUE(take.links.state->take_finishing->load());
    take.links.state->take_finishing->store(false);
    EXPECT_EQ(force_stop_unhandled_take(take.links, armed - 1), WatchdogOutcome::NewerTake);
    take.links.state->is_recording->set(false);
    EXPECT_EQ(force_stop_unhandled_take(take.links, armed), WatchdogOutcome::TakeEnded);
    EXPECT_EQ(take.files_kept(), 0u);

    take.links.state->is_recording->set(true);
    arm_stop_watchdog(take.links);
    take.tasks->advance(9999ms);
    EXPECT_TRUE(take.links.state->is_recording->get());
    take.tasks->advance(1ms);
    EXPECT_FALSE(take.links.state->is_recording->get());
    EXPECT_FALSE(take.links.state->take_finishing->load());
    EXPECT_EQ(take.files_kept(), 1u);
    const auto events = take.events();
    ASSERT_EQ(events.back().event, "recording-force-stopped");
    EXPECT_TRUE(events.back().payload.get<std::string>().starts_with(
        "The recording was stopped, but it could not be transcribed this time. Your recording was kept as"));
}

// --- Pause and resume ---

class PauseTest : public TakeTest {
  protected:
    void SetUp() override {
        take.open_microphone();
        take.recording_take(96000);
    }
    void set_last_audio_age(std::chrono::milliseconds age) {
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(take.clock.system_now().time_since_epoch());
        (*audio::active_recorder().lock())->last_audio_ms->store(std::uint64_t((wall - age).count()));
    }
    std::size_t silenced_tail() {
        const auto samples = buffer();
        std::size_t n = 0;
        while (n < samples.size() && samples[samples.size() - 1 - n] == 0.0f) ++n;
        return n;
    }
};

TEST_F(PauseTest, AVoicePauseSilencesTheAudioAfterThePhrase) {
    set_last_audio_age(100ms);
    ASSERT_TRUE(pause_take(take.links, take.tasks->now() - 900ms));
    EXPECT_EQ(silenced_tail(), 38400u);
    EXPECT_EQ(take.links.state->unsilenced_pause_count->load(), 0u);
    EXPECT_TRUE(take.links.state->take_paused->load());
    EXPECT_TRUE((*audio::active_recorder().lock())->paused->load());
}

TEST_F(PauseTest, StaleAudioOrAudioBeforeTheResumeIsCounted) {
    set_last_audio_age(300ms);
    ASSERT_TRUE(pause_take(take.links, take.tasks->now() - 1100ms));
    EXPECT_EQ(silenced_tail(), 0u);
    EXPECT_EQ(take.links.state->unsilenced_pause_count->load(), 1u);

    take.links.state->take_paused->store(false);
    take.links.state->samples_at_resume->store(90000);
    set_last_audio_age(100ms);
    ASSERT_TRUE(pause_take(take.links, take.tasks->now() - 900ms));
    EXPECT_EQ(silenced_tail(), 0u);
    EXPECT_EQ(take.links.state->unsilenced_pause_count->load(), 2u);
}

TEST_F(PauseTest, AWindowPauseWaitsAndAStopMeanwhileRefusesIt) {
    auto pausing = take.in_background([&] { return pause_take(take.links, std::nullopt); });
    ASSERT_TRUE(take.tasks->wait_for_sleepers(1));
    stop_capture(take.links);
    take.tasks->advance(400ms);
    EXPECT_EQ(pausing.get().error(), kNotCurrentlyRecording);
    EXPECT_TRUE(take.events().empty());
}

TEST_F(PauseTest, PauseResumeAndTheFailedRestart) {
    ASSERT_TRUE(take.run_with_clock([&] { return pause_take(take.links, std::nullopt); }));
    ASSERT_TRUE(pause_take(take.links, std::nullopt));  // already paused: nothing more
    EXPECT_EQ(take.event_names(), std::vector<std::string>{"recording-pause-changed"});

    take.microphone->set_faults({.play_error = "gone"});
    EXPECT_EQ(resume_take(take.links).error(), kMicrophoneCouldNotStart);
    EXPECT_EQ(take.event_names(), (std::vector<std::string>{"recording-pause-changed", "recording-resume-failed"}));
    EXPECT_TRUE(take.links.state->take_paused->load());

    take.microphone->set_faults({});
    ASSERT_TRUE(resume_take(take.links));
    EXPECT_FALSE(take.links.state->take_paused->load());
    EXPECT_EQ(take.links.state->samples_at_resume->load(), 96000u);
    EXPECT_EQ(take.events().back().payload, false);
    ASSERT_TRUE(resume_take(take.links));  // running: nothing changes
    EXPECT_EQ(take.events().size(), 3u);
}

// --- Cancel ---

TEST_F(TakeTest, CancelDropsTheTake) {
    take.open_microphone();
    take.recording_take(4800);
    take.links.state->take_paused->store(true);
    take.links.state->streamed_text->set("words");
    cancel_transcription(take.links);
    EXPECT_FALSE(take.links.state->is_recording->get());
    EXPECT_FALSE(take.links.state->take_paused->load());
    EXPECT_TRUE(take.links.state->cancel_requested->load());
    EXPECT_TRUE(buffer().empty());
    EXPECT_TRUE(take.links.state->streamed_text->get().empty());
    EXPECT_EQ(stop().error(), kNotCurrentlyRecording);
    EXPECT_FALSE(take.links.state->cancel_requested->load());  // cleared by the stop
    cancel_transcription(take.links);  // no take: still fine
    EXPECT_TRUE(log.has_message("Transcription cancelled"));
}

}  // namespace
}  // namespace mt::services::takes
