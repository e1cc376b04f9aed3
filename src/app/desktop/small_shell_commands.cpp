#include "app/desktop/small_shell_commands.h"

#include "app/desktop/desktop.h"
#include "app/lifecycle/setup_flags.h"
#include "app/wiring/database_wiring.h"
#include "platform/clock.h"
#include "base/logging.h"

namespace mt::app {

std::expected<void, std::string> ensure_backend_ready(Desktop& desktop) {
    const auto deadline = desktop.tasks.now() + kBackendReadyTimeout;
    while (!setup_finished.load()) {
        if (desktop.tasks.now() >= deadline) {
            log::warn("marrowtindle_lib", "[SETUP] Start-up had not opened the database after {} s",
                      kBackendReadyTimeout.count());
            break;
        }
        desktop.tasks.sleep_for(kBackendReadyPoll);
    }
    return open_database_into_state(desktop.app, true);
}

std::expected<void, std::string> open_mic_settings(Desktop& desktop) {
    return desktop.app.platform.system_settings->open_microphone_settings();
}

void set_idle_unload_enabled(Desktop& desktop, bool enabled) {
    auto& state = *desktop.app.state;
    state.idle_unload_disabled->store(!enabled);
    if (enabled) {
        // The idle time counts from now.
        state.last_engine_use->store(platform::unix_seconds(*desktop.app.platform.clock));
    }
    log::info("marrowtindle_lib", "idle-unload setting updated: {}",
              enabled ? "enabled" : "disabled");
}

void set_auto_paste_enabled(Desktop& desktop, bool enabled) {
    desktop.shell.auto_paste_enabled.store(enabled);
}

}  // namespace mt::app
