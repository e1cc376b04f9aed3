#pragma once
// The take's desktop, engines and store for tests: the microphone and the start cue are the
// simulated platform's, every other call is recorded, and what the calls answer is set by the
// test.

#include "services/audio/recording_cues.h"
#include "services/takes/take_links.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mt::testing {

namespace takes = services::takes;

struct TakeEvent {
    std::string event;
    nlohmann::json payload;
};

class FakeTakeDesktop final : public takes::TakeDesktop {
  public:
    // The recorders open on `capture` into the cells of `state`; the start cue plays on
    // `playback`; `tasks` carries their waits.
    FakeTakeDesktop(platform::AudioCapture& capture, platform::AudioPlayback& playback,
                    const platform::Clock& clock, base::TaskScheduler& tasks,
                    services::AppState& state)
        : capture_(capture), playback_(playback), clock_(clock), tasks_(tasks), state_(state) {}

    bool auto_paste_enabled() override { return auto_paste.load(); }

    std::optional<std::string> take_paste_app_name() override { return target_name; }
    std::optional<takes::ForegroundApp> foreground_app() override { return front; }
    std::optional<takes::ForegroundApp> foreground_app_outside_shell() override { return front; }
    std::optional<takes::ForegroundApp> get_take_paste_target() override { return std::nullopt; }
    std::optional<std::string> current_paste_target() override { return target_name; }
    void set_stop_front_app(std::optional<takes::ForegroundApp>) override {}
    void advance_paste_generation() override { ++paste_generation; }
    // The program's own window in front empties the take's target, as text insertion does.
    bool claim_take_for_own_window() override {
        if (own_window_in_front) target_name.reset();
        return own_window_in_front;
    }

    void show_overlay_for_take() override { emit("(overlay shown)", nullptr); }
    void overlay_set_paused(bool) override {}
    void refresh_tray_menu() override { ++tray_refreshes; }
    void emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload});
    }
    void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) override {
        emit(event, nlohmann::json::parse(payload.dump()));
    }

    void play_start_cue() override {
        services::audio::play_recording_cue({playback_, tasks_}, services::audio::CueKind::Start);
    }
    void start_stop_cue() override { ++stop_cues; }
    bool is_screen_locked() override { return screen_locked.load(); }

    std::expected<std::unique_ptr<services::audio::AudioRecorder>, std::string> open_recorder(
        std::optional<std::string> device) override {
        ++opened;
        auto made = services::audio::AudioRecorder::open({capture_, clock_, tasks_}, state_.take_samples,
                                                         state_.is_recording, std::move(device));
        if (!made) return std::unexpected(made.error().text());
        return std::move(*made);
    }
    std::expected<std::optional<std::string>, std::string> default_input_name() override {
        return std::optional<std::string>("Simulated Microphone");
    }

    takes::Outcome open_folder(const std::filesystem::path& folder) override {
        if (open_folder_error) return std::unexpected(*open_folder_error);
        opened_folders.push_back(folder);
        return {};
    }
    // Runs the body at once, on the caller's thread.
    void start_thread(std::function<void()> body) override { body(); }

    std::vector<TakeEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& e : events()) names.push_back(e.event);
        return names;
    }

    std::atomic<bool> screen_locked{false};
    std::atomic<bool> auto_paste{true};
    std::optional<std::string> target_name;
    std::optional<takes::ForegroundApp> front;
    bool own_window_in_front = false;
    std::optional<std::string> open_folder_error;

    std::atomic<int> opened{0}, stop_cues{0}, tray_refreshes{0}, paste_generation{0};
    std::vector<std::filesystem::path> opened_folders;

  private:
    platform::AudioCapture& capture_;
    platform::AudioPlayback& playback_;
    const platform::Clock& clock_;
    base::TaskScheduler& tasks_;
    services::AppState& state_;
    mutable std::mutex mutex_;
    std::vector<TakeEvent> events_;
};

class FakeTakeEngines final : public takes::TakeEngines {
  public:
    void start_engine_reload() override { ++engine_reloads; }
    std::expected<void, std::string> reload_engine() override {
        if (engine_error) return std::unexpected(*engine_error);
        return {};
    }
    bool language_is_english() override { return true; }
    std::string current_language() override { return "en"; }

    void prewarm_streaming_engine(std::string_view) override { ++prewarms; }
    void start_live_typing(std::optional<std::string> target, takes::LiveTextReceiver) override {
        ++live_typing_starts;
        live_typing_targets.push_back(std::move(target));
    }
    void start_streaming_transcription(takes::StreamingStart start) override {
        streaming_with_config.push_back(start.live_typing.has_value());
    }

    bool speaker_labels_ready() override { return false; }
    std::expected<void, std::string> prepare_diarization_engine() override { return {}; }

    // Keeps the input and answers "done", or `finish_error`.
    std::expected<services::TranscriptionResult, std::string> finish(services::FinishingInput input) override {
        finished.push_back(input);
        if (during_finish) during_finish();
        if (finish_error) return std::unexpected(*finish_error);
        services::TranscriptionResult result;
        result.text = "done";
        return result;
    }

    std::optional<std::string> engine_error;
    std::optional<std::string> finish_error;
    std::function<void()> during_finish;
    std::atomic<int> engine_reloads{0}, prewarms{0}, live_typing_starts{0};
    std::vector<std::optional<std::string>> live_typing_targets;
    std::vector<bool> streaming_with_config;
    std::vector<services::FinishingInput> finished;
};

// The "general" edition's dictionary, always ready; the data folder is the test's.
class FakeTakeStore final : public takes::TakeStore {
  public:
    explicit FakeTakeStore(std::filesystem::path data_folder) : data_folder_(std::move(data_folder)) {}

    std::expected<std::optional<std::string>, std::string> recover_edition_dictionary(std::string_view) override {
        return std::optional<std::string>("general");
    }
    std::expected<std::filesystem::path, std::string> app_data_dir() override { return data_folder_; }

  private:
    std::filesystem::path data_folder_;
};

// The three fakes and the take's links over them: the state's cells, `tasks`, and the
// process's microphone slot.
struct FakeTakeParts {
    FakeTakeParts(std::shared_ptr<services::AppState> state,
                  std::shared_ptr<base::TaskScheduler> tasks, platform::AudioCapture& capture,
                  platform::AudioPlayback& playback, const platform::Clock& clock,
                  std::filesystem::path data_folder)
        : desktop(capture, playback, clock, *tasks, *state),
          store(std::move(data_folder)),
          links{std::move(state), std::move(tasks), clock, services::audio::active_recorder(),
                desktop,          engines,          store} {}

    FakeTakeDesktop desktop;
    FakeTakeEngines engines;
    FakeTakeStore store;
    takes::TakeLinks links;
};

}  // namespace mt::testing
