#pragma once
// One take's links over the simulated microphone and speaker, a fake clock and the manual
// scheduler, with every call of the other parts recorded.

#include "platform/sim/audio_devices.h"
#include "platform/sim/fake_clock.h"
#include "services/audio/active_recorder.h"
#include "services/audio/recording_cues.h"
#include "services/takes/take_links.h"
#include "support/background_call.h"
#include "support/manual_scheduler.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mt::services::takes {

struct Emitted {
    std::string event;
    nlohmann::json payload;
};

class TakeHarness {
  public:
    explicit TakeHarness(const std::filesystem::path& root) : root_(root) {
        microphone = capture.add_microphone("Simulated Microphone");
        speaker = playback.set_speaker(platform::StreamConfig{1, 48000, platform::SampleFormat::F32});
        links.state = app::AppState::create();
        links.tasks = tasks;
        links.clock = &clock;
        links.recorder_slot = &audio::active_recorder();
        links.open_recorder = [this](std::optional<std::string> device)
            -> std::expected<std::unique_ptr<audio::AudioRecorder>, std::string> {
            ++opened;
            auto made = audio::AudioRecorder::open({capture, clock, *tasks}, links.state->take_samples,
                                                   links.state->is_recording, std::move(device));
            if (!made) return std::unexpected(made.error().text());
            return std::move(*made);
        };
        links.default_input_name = [] { return std::optional<std::string>("Simulated Microphone"); };
        links.play_start_cue = [this] { audio::play_recording_cue({playback, *tasks}, audio::CueKind::Start); };
        links.start_stop_cue = [this] { ++stop_cues; };
        links.emit = [this](std::string_view event, const nlohmann::json& payload) {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(event), payload});
        };
        links.refresh_tray_menu = [this] { ++tray_refreshes; };
        links.is_screen_locked = [this] { return screen_locked.load(); };
        links.recover_edition_dictionary = [](std::string_view) {
            return std::expected<std::optional<std::string>, std::string>(std::optional<std::string>("general"));
        };
        links.start_engine_reload = [this] { ++engine_reloads; };
        links.reload_engine = [this]() -> Outcome { return engine_error ? Outcome(std::unexpected(*engine_error)) : Outcome(); };
        links.language_is_english = [] { return true; };
        links.current_language = [] { return std::string("en"); };
        links.prewarm_streaming_engine = [this](std::string_view) { ++prewarms; };
        links.start_live_typing = [this](std::optional<std::string> target, LiveTextReceiver) {
            ++live_typing_starts;
            live_typing_targets.push_back(std::move(target));
        };
        links.start_streaming_transcription = [this](StreamingStart start) {
            streaming_with_config.push_back(start.live_typing.has_value());
        };
        links.auto_paste_enabled = [this] { return auto_paste.load(); };
        links.take_paste_app_name = [this] { return target_name; };
        links.foreground_app = [this] { return front; };
        links.foreground_app_outside_shell = [this] { return front; };
        links.get_take_paste_target = [] { return std::optional<ForegroundApp>(); };
        links.current_paste_target = [this] { return target_name; };
        // The program's own window in front empties the take's target, as text insertion does.
        links.claim_take_for_own_window = [this] {
            if (own_window_in_front) target_name.reset();
            return own_window_in_front;
        };
        links.set_stop_front_app = [](std::optional<ForegroundApp>) {};
        links.advance_paste_generation = [this] { ++paste_generation; };
        links.show_overlay_for_take = [this] { links.emit("(overlay shown)", nullptr); };
        links.overlay_set_paused = [](bool) {};
        links.speaker_labels_ready = [] { return false; };
        links.prepare_diarization_engine = [] { return Outcome(); };
        links.finish = [this](FinishingInput input) -> std::expected<TranscriptionResult, std::string> {
            finished.push_back(input);
            if (finish_error) return std::unexpected(*finish_error);
            TranscriptionResult result;
            result.text = "done";
            return result;
        };
        links.app_data_dir = [this] { return std::expected<std::filesystem::path, std::string>(root_ / "data"); };
        links.open_folder = [this](const std::filesystem::path& folder) -> Outcome {
            opened_folders.push_back(folder);
            return {};
        };
        links.handle_recording_hotkey = [this](std::optional<bool> expected) { hotkey_calls.push_back(expected); };
        links.start_thread = [](std::function<void()> body) { body(); };
    }

    ~TakeHarness() {
        audio::active_recorder().take();
        audio::recording_cue_mode().store(audio::kCueOff);
        audio::pending_stop_cues().store(0);
    }

    // Opens the simulated microphone into the slot.
    void open_microphone() {
        auto recorder = links.open_recorder(std::nullopt);
        ASSERT_TRUE(recorder) << recorder.error();
        links.state->capture_sample_rate->set((*recorder)->sample_rate);
        *audio::active_recorder().lock() = std::move(*recorder);
    }

    // A take that records `samples` at 48 kHz (as the start leaves it after capture began).
    void recording_take(std::size_t samples, float value = 0.25f) {
        links.state->take_samples->set(std::vector<float>(samples, value));
        links.state->capture_sample_rate->set(48000);
        links.state->is_recording->set(true);
        links.state->take_counter->fetch_add(1);
    }

    // Runs `work` on a thread of its own, moving the fake clock by `step` each time it sleeps,
    // until it answers.
    template <class F>
    auto run_with_clock(F work, std::chrono::nanoseconds step = std::chrono::milliseconds(20)) {
        auto answer = std::async(std::launch::async, std::move(work));
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (tasks->wait_for_sleepers(1, std::chrono::milliseconds(5))) tasks->advance(step);
        }
        return answer.get();
    }

    // Runs `work` on a thread of its own while the test moves the clock; a test that returns
    // early wakes it at every sleep on the way out.
    template <class F>
    auto in_background(F work) {
        return testing::BackgroundCall(std::move(work), [this] { tasks->advance_to_next_wake(); });
    }

    std::vector<Emitted> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& e : events()) names.push_back(e.event);
        return names;
    }
    std::size_t files_kept() const {
        const auto folder = root_ / "data" / "Recordings not transcribed";
        if (!std::filesystem::exists(folder)) return 0;
        return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    platform::sim::FakeClock clock;
    std::shared_ptr<app::ManualScheduler> tasks = std::make_shared<app::ManualScheduler>(clock);
    platform::sim::SimAudioCapture capture;
    platform::sim::SimAudioPlayback playback{clock};
    std::shared_ptr<platform::sim::SimMicrophone> microphone;
    std::shared_ptr<platform::sim::SimSpeaker> speaker;
    TakeLinks links;

    std::atomic<bool> screen_locked{false};
    std::atomic<bool> auto_paste{true};
    std::optional<std::string> target_name;
    std::optional<ForegroundApp> front;
    bool own_window_in_front = false;
    std::vector<std::optional<std::string>> live_typing_targets;
    std::optional<std::string> engine_error;
    std::optional<std::string> finish_error;
    std::atomic<int> opened{0}, stop_cues{0}, tray_refreshes{0}, engine_reloads{0}, prewarms{0},
        live_typing_starts{0}, paste_generation{0};
    std::vector<bool> streaming_with_config;
    std::vector<FinishingInput> finished;
    std::vector<std::filesystem::path> opened_folders;
    std::vector<std::optional<bool>> hotkey_calls;

  private:
    std::filesystem::path root_;
    mutable std::mutex mutex_;
    std::vector<Emitted> events_;
};

}  // namespace mt::services::takes
