// Application shell.
#include "commands/app_location.h"
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> shell_commands() {
    return {
        command<Text>("change_global_shortcut", Async, {"shortcutStr"}, not_available),
        command<>("check_accessibility_permission", Async, {}, not_available),
        command<std::optional<bool>>("check_startup_accessibility", Sync, {"onboardingComplete"},
                                     not_available),
        command<>("ensure_backend_ready", Async, {}, not_available),
        command<Text>("get_app_icon", Async, {"appName"}, not_available),
        command<>("get_app_location", Sync, {}, get_app_location),
        command<>("get_hotkey_conflicts", Sync, {}, not_available),
        command<>("hide_overlay", Async, {}, not_available),
        command<>("hide_window", Async, {}, not_available),
        command<Text>("log_update_failure", Sync, {"raw"}, log_update_failure),
        command<>("open_accessibility_settings", Async, {}, not_available),
        command<>("open_input_monitoring_settings", Async, {}, not_available),
        command<>("open_mic_settings", Async, {}, not_available),
        command<>("overlay_processing", Async, {}, not_available),
        command<bool, std::uint32_t, OptionalText, OptionalText, std::optional<bool>, OptionalText>(
            "overlay_result", Async, {"success", "words", "targetApp", "reason", "copied", "note"},
            not_available),
        command<>("restart_after_update", Sync, {}, restart_after_update),
        command<bool>("set_auto_paste_enabled", Sync, {"enabled"}, not_available),
        command<bool>("set_idle_unload_enabled", Sync, {"enabled"}, not_available),
        command<OptionalText>("set_update_available", Async, {"version"}, not_available),
        command<>("show_overlay", Async, {}, not_available),
        command<>("toggle_window", Async, {}, not_available),
        command<std::optional<bool>>("update_tray_dashboard", Async, {"autoPasteOn"},
                                     not_available),
        command<bool>("update_tray_status", Async, {"recording"}, not_available),
    };
}

}  // namespace mt::commands
