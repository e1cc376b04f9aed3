#pragma once
// What one dictation take needs of the running program: the state's cells, the scheduler every
// wait goes through, the microphone slot, the cues, and the functions of the other parts (paste
// targets, dictionary, engine, overlay, tray, events). The program fills them from its handle
// (app/take_wiring); tests fill them with fakes on a manual scheduler.

#include "services/session/app_state.h"
#include "base/task_scheduler.h"
#include "platform/clock.h"
#include "services/audio/active_recorder.h"
#include "services/audio/recording_cues.h"
#include "services/takes/finishing_input.h"
#include "services/takes/live_text_channel.h"
#include "services/text_insertion/foreground_app.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mt::services::takes {

using Outcome = std::expected<void, std::string>;
using ForegroundApp = text_insertion::ForegroundApp;

// What the streaming loop passes committed phrases through before live typing gets them.
struct LiveTypingConfig {
    std::optional<std::string> edition;
    LiveTextSender sender;
    base::Cell<base::Guarded<std::shared_ptr<Database>>> database;
    bool remove_fillers = false;
    bool auto_punctuate = true;
    bool snippet_expansion = true;
    bool english = true;
};

// The streaming loop's start: the take's id and switches, the live-typing config when the take
// types live, and the recognition language.
struct StreamingStart {
    std::uint64_t take_id = 0;
    bool system_recording = false;
    bool english = true;
    std::optional<LiveTypingConfig> live_typing;
    std::string language;
};

struct TakeLinks {
    std::shared_ptr<app::AppState> state;
    std::shared_ptr<base::TaskScheduler> tasks;  // every wait, sleep and spawned task
    const platform::Clock* clock = nullptr;     // Unix time of the last audio, the file names
    audio::RecorderSlot* recorder_slot = nullptr;

    // Opens a recorder on the take's cells (none: the system default).
    std::function<std::expected<std::unique_ptr<audio::AudioRecorder>, std::string>(
        std::optional<std::string> device)>
        open_recorder;
    // The system default input's name, none without one; an error text from the audio layer.
    std::function<std::expected<std::optional<std::string>, std::string>()> default_input_name;

    // The cues: the start cue played to its end (blocking), the stop cue on its own thread.
    std::function<void()> play_start_cue;
    std::function<void()> start_stop_cue;

    std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
    std::function<void()> refresh_tray_menu;
    std::function<bool()> is_screen_locked;

    // The edition's dictionary made ready ("start_recording" or "stop_recording_and_transcribe").
    std::function<std::expected<std::optional<std::string>, std::string>(std::string_view caller)>
        recover_edition_dictionary;
    // The start's reload thread when no engine is loaded, and the stop's blocking reload.
    std::function<void()> start_engine_reload;
    std::function<Outcome()> reload_engine;
    std::function<bool()> language_is_english;
    std::function<std::string()> current_language;
    std::function<void(std::string_view language)> prewarm_streaming_engine;

    // Live words while the user speaks.
    std::function<void(std::optional<std::string> target, LiveTextReceiver receiver)>
        start_live_typing;
    std::function<void(StreamingStart start)> start_streaming_transcription;

    // The shell's auto-paste setting.
    std::function<bool()> auto_paste_enabled;

    // Text insertion's paste-target slots.
    std::function<std::optional<std::string>()> take_paste_app_name;
    std::function<std::optional<ForegroundApp>()> foreground_app;
    std::function<std::optional<ForegroundApp>()> foreground_app_outside_shell;
    std::function<std::optional<ForegroundApp>()> get_take_paste_target;
    std::function<std::optional<std::string>()> current_paste_target;
    std::function<void(std::optional<ForegroundApp>)> set_stop_front_app;
    std::function<void()> advance_paste_generation;
    // A hot-key start with this program's own window in front: the take is that window's
    // (text insertion's claim_take_for_own_window); false otherwise.
    std::function<bool()> claim_take_for_own_window;

    // The overlay for a hot-key take (waited for, outcome ignored) and its paused look.
    std::function<void()> show_overlay_for_take;
    std::function<void(bool paused)> overlay_set_paused;

    // Speaker labels: ready, and the engine's preparation (an error text on failure).
    std::function<bool()> speaker_labels_ready;
    std::function<Outcome()> prepare_diarization_engine;

    // The finishing run, called on a blocking worker.
    TakeFinisher finish;
    EventEmitter progress_emitter;

    // The application data folder (the recordings not transcribed go inside it).
    std::function<std::expected<std::filesystem::path, std::string>()> app_data_dir;
    // Opens a folder in the file manager without waiting; an error text when it cannot start.
    std::function<Outcome(const std::filesystem::path& folder)> open_folder;

    // The hot-key handler with an expected recording state (the monitor's stop).
    std::function<void(std::optional<bool> expected_recording)> handle_recording_hotkey;
    // Starts `body` on a thread of its own (the monitor's stop request).
    std::function<void(std::function<void()> body)> start_thread;
};

}  // namespace mt::services::takes
