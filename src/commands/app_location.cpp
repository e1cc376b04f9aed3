#include "commands/app_location.h"

#include "app/runtime/app_handle.h"
#include "app/desktop/main_window.h"
#include "app/lifecycle/session_marker.h"
#include "app/plugins/web_storage_plugin.h"
#include "base/logging.h"
#include "base/text/utf8_text.h"
#include "services/engines/whisper_backend_choice.h"

#include <fmt/format.h>

namespace mt::commands {

CommandResult restart_after_update(const CommandContext& context) {
    app::AppHandle& app = *context.app;
    app::save_main_window_state(app);
    app::flush_web_storage();
    const auto executable = app.platform.processes->current_executable();
    if (!executable) {
        return std::unexpected("Failed to resolve current executable: " + executable.error());
    }
    log::info("marrowtindle_lib", "Update restart: launching {} and exiting", executable->string());
    services::clear_probe_guard_on_exit();
    const auto started = app.platform.processes->spawn_detached(
        *executable, {fmt::format("--wait-for-exit={}", app.platform.processes->current_id())});
    if (!started) {
        return std::unexpected(
            fmt::format("Failed to relaunch {}: {}", executable->string(), started.error()));
    }
    // The new copy waits for this one; the hot-key marker is left to its age rule.
    app::remove_session_marker();
    app.end_process(0);
    return nullptr;
}

CommandResult log_update_failure(const CommandContext&, std::string raw) {
    log::warn(kUpdateLogTarget, "[Update] Install failed: {}",
              base::truncate_chars(raw, kUpdateFailureMaxChars));
    return nullptr;
}

CommandResult get_app_location(const CommandContext&) {
    CommandValue answer = CommandValue::object();
    answer["status"] = "ok";
    return answer;
}

}  // namespace mt::commands
