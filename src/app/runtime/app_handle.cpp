/*
 * Passes events to the page host, dropping them while there is none, and derives folders from the
 * platform's known folders.
 */
#include "app/runtime/app_handle.h"

#include "app/lifecycle/run_events.h"
#include "services/support/log_folder.h"

namespace mt::app {

void AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
    if (pages) pages->emit(event, payload);
}

void AppHandle::emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) const {
    if (pages) pages->emit(event, payload);
}

void AppHandle::request_exit(int code) {
    // Posted, so the exit runs on the event loop whichever thread asks. The run-event handler
    // comes before quit, and the handle must still exist when this runs.
    platform.event_loop->post([this, code] {
        on_run_event(*this, ExitRequested{code});
        platform.event_loop->quit(code);
    });
}

std::optional<std::filesystem::path> AppHandle::log_folder() const {
    return services::log_folder_path(*platform.known_folders);
}

std::expected<std::filesystem::path, std::string> AppHandle::app_data_dir() const {
    auto roaming = platform.known_folders->roaming_app_data();
    if (!roaming) return std::unexpected(roaming.error());
    return *roaming / config.identifier;
}

}  // namespace mt::app
