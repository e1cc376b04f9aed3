// Application shell.
#include "commands/app_location.h"
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> shell_commands() {
    using K = CommandKind;
    using Text = std::string;
    using OptionalText = std::optional<Text>;
    return {
        command<Text>("change_global_shortcut", K::Async, {"shortcutStr"}, not_available),
        command<>("check_accessibility_permission", K::Async, {}, not_available),
        command<std::optional<bool>>("check_startup_accessibility", K::Sync,
                                     {"onboardingComplete"}, not_available),
        command<>("ensure_backend_ready", K::Async, {}, not_available),
        command<Text>("get_app_icon", K::Async, {"appName"}, not_available),
        command<>("get_app_location", K::Sync, {}, get_app_location),
        command<>("get_hotkey_conflicts", K::Sync, {}, not_available),
        command<>("hide_overlay", K::Async, {}, not_available),
        command<>("hide_window", K::Async, {}, not_available),
        command<Text>("log_update_failure", K::Sync, {"raw"}, log_update_failure),
        command<>("open_accessibility_settings", K::Async, {}, not_available),
        command<>("open_input_monitoring_settings", K::Async, {}, not_available),
        command<>("open_mic_settings", K::Async, {}, not_available),
        command<>("overlay_processing", K::Async, {}, not_available),
        command<bool, std::uint32_t, OptionalText, OptionalText, std::optional<bool>, OptionalText>(
            "overlay_result", K::Async,
            {"success", "words", "targetApp", "reason", "copied", "note"}, not_available),
        command<>("restart_after_update", K::Sync, {}, restart_after_update),
        command<bool>("set_auto_paste_enabled", K::Sync, {"enabled"}, not_available),
        command<bool>("set_idle_unload_enabled", K::Sync, {"enabled"}, not_available),
        command<OptionalText>("set_update_available", K::Async, {"version"}, not_available),
        command<>("show_overlay", K::Async, {}, not_available),
        command<>("toggle_window", K::Async, {}, not_available),
        command<std::optional<bool>>("update_tray_dashboard", K::Async, {"autoPasteOn"},
                                     not_available),
        command<bool>("update_tray_status", K::Async, {"recording"}, not_available),
    };
}

}  // namespace mt::commands
