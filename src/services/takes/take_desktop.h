#pragma once
// What a take needs of the desktop around it: text insertion's paste targets, the overlay, the
// tray and the pages, the cues, the screen lock, the microphone, the file manager and threads
// of its own. The running program implements it over its desktop (app/wiring); tests record
// the calls.

#include "services/audio/audio_recorder.h"
#include "services/text_insertion/foreground_app.h"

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

class TakeDesktop {
  public:
    virtual ~TakeDesktop() = default;

    // The shell's auto-paste setting.
    virtual bool auto_paste_enabled() = 0;

    // Text insertion's paste-target slots.
    virtual std::optional<std::string> take_paste_app_name() = 0;
    virtual std::optional<ForegroundApp> foreground_app() = 0;
    // None while this program, the desktop or the taskbar is in front.
    virtual std::optional<ForegroundApp> foreground_app_outside_shell() = 0;
    virtual std::optional<ForegroundApp> get_take_paste_target() = 0;
    virtual std::optional<std::string> current_paste_target() = 0;
    virtual void set_stop_front_app(std::optional<ForegroundApp> front) = 0;
    virtual void advance_paste_generation() = 0;
    // A hot-key start with this program's own window in front: the take is that window's;
    // false otherwise.
    virtual bool claim_take_for_own_window() = 0;

    // The overlay for a hot-key take (waited for, outcome ignored) and its paused look.
    virtual void show_overlay_for_take() = 0;
    virtual void overlay_set_paused(bool paused) = 0;
    virtual void refresh_tray_menu() = 0;
    // An event to every window; the ordered one keeps the payload's keys in their written order.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
    virtual void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) = 0;

    // The start cue played to its end (blocking); the stop cue on its own thread.
    virtual void play_start_cue() = 0;
    virtual void start_stop_cue() = 0;
    // The workstation is locked (never fails).
    virtual bool is_screen_locked() = 0;

    // Opens a recorder on the take's cells (none: the system default).
    virtual std::expected<std::unique_ptr<audio::AudioRecorder>, std::string> open_recorder(
        std::optional<std::string> device) = 0;
    // The system default input's name, none without one; an error text from the audio layer.
    virtual std::expected<std::optional<std::string>, std::string> default_input_name() = 0;

    // Opens a folder in the file manager without waiting; an error text when it cannot start.
    virtual Outcome open_folder(const std::filesystem::path& folder) = 0;
    // Starts `body` on a thread of its own.
    virtual void start_thread(std::function<void()> body) = 0;
};

}  // namespace mt::services::takes
