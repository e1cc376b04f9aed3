#pragma once
// The desktop's own sound settings, where a Linux user chooses the microphone: the settings
// program of the running desktop when it is installed, else a general mixer, else whichever
// of them is there. Started through the process spawn (no shell).

#include "platform/processes.h"
#include "platform/system_settings.h"

#include <functional>
#include <memory>
#include <string>

namespace mt::platform::linux_impl {

inline constexpr const char* kNoSoundSettings =
    "This desktop has no sound settings program that Marrowtindle can open. Choose and allow "
    "the microphone in your desktop's sound settings.";

// `search_path` is where programs are looked for (PATH's form) and `desktop` the running
// desktop's names (XDG_CURRENT_DESKTOP's form); both are read when a page is opened.
struct DesktopSettingsPlaces {
    std::function<std::string()> search_path;
    std::function<std::string()> desktop;
};

// The places of the environment: PATH and XDG_CURRENT_DESKTOP.
DesktopSettingsPlaces environment_settings_places();

std::unique_ptr<SystemSettings> make_desktop_settings(Processes& processes,
                                                      DesktopSettingsPlaces places =
                                                          environment_settings_places());

}  // namespace mt::platform::linux_impl
