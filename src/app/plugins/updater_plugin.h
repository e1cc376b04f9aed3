#pragma once
// The updater plugin the main page calls: "plugin:updater|check" (the newer version, or null),
// "plugin:updater|download" (streams the package of the last update found, sending
// "updater-download-progress" events to the calling window, and verifies its signature) and
// "plugin:updater|install" (hands the verified package to the platform's installer).

#include "app/runtime/app_handle.h"
#include "services/updater/update_client.h"

namespace mt::app {

inline constexpr const char* kUpdaterProgressEvent = "updater-download-progress";

void register_updater_plugin(AppHandle& app);

// The settings the plugin uses from now on in place of the configuration's (a test server's
// address with the configuration's placeholders, its key and its certificate).
void install_updater_settings(services::updater::UpdaterSettings settings);

}  // namespace mt::app
