#pragma once
// The shared application state: one record of independently locked cells. A command or task
// copies the handles of only the cells it needs, so a long engine load never blocks a tray
// refresh or a database query. Later subsystems add their cells at the end.

#include "base/guarded.h"
#include "platform/tray.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {
class SpeechEngine;
class Database;
class ReadConnections;
struct EngineReloadConfig;

inline constexpr std::string_view kDisableIdleUnloadVariable = "MARROWTINDLE_DISABLE_IDLE_UNLOAD";
inline constexpr std::string_view kDefaultRecordingShortcut = "CommandOrControl+Shift+Space";
inline constexpr std::uint32_t kDefaultCaptureSampleRate = 48000;

struct AppState {
    // An empty pointer is an empty slot (no engine loaded, no database open).
    base::Cell<base::Guarded<std::shared_ptr<services::SpeechEngine>>> main_engine;
    base::Cell<base::Guarded<std::shared_ptr<services::SpeechEngine>>> second_engine;
    base::Cell<base::Guarded<std::shared_ptr<services::SpeechEngine>>> speaker_label_engine;
    base::Cell<base::Guarded<std::shared_ptr<services::Database>>> database;
    // The connections the commands that only read use beside the database's one writer, once
    // the file is open in write-ahead-log mode.
    base::Cell<services::ReadConnections> database_readers;
    base::Cell<base::Guarded<std::vector<float>>> take_samples;
    base::Cell<base::Guarded<bool>> is_recording;
    base::Cell<base::Guarded<std::uint32_t>> capture_sample_rate;
    base::Cell<std::atomic<bool>> stop_requested;
    base::Cell<std::atomic<bool>> system_recording;
    // The take's text cells: what live typing typed, and the streaming transcript with the
    // number of take samples it covers.
    base::Cell<base::Guarded<std::string>> live_typed_text;
    base::Cell<std::atomic<bool>> auto_punctuate;
    base::Cell<base::Guarded<std::string>> streamed_text;
    base::Cell<std::atomic<std::uint64_t>> streamed_samples;
    base::Cell<base::Guarded<std::string>> recording_shortcut;
    base::Cell<base::Guarded<std::optional<platform::TrayIconId>>> tray_icon;
    base::Cell<std::atomic<std::uint64_t>> last_engine_use;  // Unix seconds, 0 = never
    base::Cell<base::Guarded<std::shared_ptr<services::EngineReloadConfig>>> engine_reload_config;
    base::Cell<std::mutex> engine_load_lock;  // held for the whole of an engine load
    base::Cell<std::atomic<bool>> idle_unload_disabled;
    // The take's flags that text insertion reads and consumes: a hot-key take is running, a
    // stopped take is being turned into text, the take belongs to the practice box, the screen
    // locked during the take, and the characters live typing typed into the target.
    base::Cell<std::atomic<bool>> hotkey_take;
    base::Cell<std::atomic<bool>> take_finishing;
    base::Cell<std::atomic<bool>> practice_take;
    base::Cell<std::atomic<bool>> screen_locked_during_take;
    base::Cell<std::atomic<std::uint64_t>> live_typed_count;
    // The take's values that hands-free listening reads and marks: the take is paused, the id
    // of the latest take, the spoken sleep phrase ended it, and the pauses by voice whose
    // phrase is still in its audio.
    base::Cell<std::atomic<bool>> take_paused;
    base::Cell<std::atomic<std::uint64_t>> take_counter;
    base::Cell<std::atomic<bool>> sleep_phrase_stop;
    base::Cell<std::atomic<std::uint64_t>> unsilenced_pause_count;
    // Set by a cancel during a take's finishing run; the run's engine wait gives way to it.
    base::Cell<std::atomic<bool>> cancel_requested;
    // The take start's hand-over: the id of the take whose start cue still plays (0 = none);
    // the start and a stop race for it.
    base::Cell<std::atomic<std::uint64_t>> pending_start_take;
    // The take-buffer length when the take last started or resumed; a pause by voice never
    // silences audio before it.
    base::Cell<std::atomic<std::uint64_t>> samples_at_resume;
    // The microphone went silent during the last take; the next start reopens it.
    base::Cell<std::atomic<bool>> microphone_stopped_last_take;
    // The main window's practice box is open (mirrored from the page).
    base::Cell<std::atomic<bool>> practice_box_open;
    // Per-take cells cleared at every start and cancel.
    base::Cell<base::Guarded<std::string>> take_text_b;
    base::Cell<std::atomic<std::uint64_t>> take_counter_a;

    // The record with every cell at its first value; reads MARROWTINDLE_DISABLE_IDLE_UNLOAD.
    static std::shared_ptr<AppState> create();
};

// Whether idle unload starts disabled for this variable value (none = unset): unset, or "1",
// "yes" or "true" in any capitals after trimming, disables it.
bool idle_unload_disabled_from(const char* value);

}  // namespace mt::services
