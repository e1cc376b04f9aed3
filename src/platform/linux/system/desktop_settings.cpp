/*
 * Opens a sound settings program by choosing one from a fixed table and starting it detached. The
 * choice runs over the table up to three times with looser conditions, and a row counts only if
 * its program is found as an executable on the search path. The search path and desktop names come
 * from two callables, by default reading the environment, so they can be replaced without touching
 * the choice. Having no program at all and failing to start the chosen one give different error
 * texts.
 */
#include "platform/linux/system/desktop_settings.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace mt::platform::linux_impl {
namespace {

struct SettingsProgram {
    std::string_view desktop;  // the desktop it belongs to; empty: any desktop's
    std::string_view program;
    std::vector<std::string> arguments;  // straight to its sound (input) page
};

// The table is built once, on the first call, and lives until the program ends, so pointers to its
// rows stay valid after a search. Row order is the order of preference within a pass.
const std::array<SettingsProgram, 6>& settings_programs() {
    static const std::array<SettingsProgram, 6> programs{{
        {"GNOME", "gnome-control-center", {"sound"}},
        {"KDE", "systemsettings", {"kcm_pulseaudio"}},
        {"X-Cinnamon", "cinnamon-settings", {"sound"}},
        {"MATE", "mate-volume-control", {"--page=input"}},
        {"LXQt", "pavucontrol-qt", {"--tab=4"}},
        {"", "pavucontrol", {"--tab=4"}},
    }};
    return programs;
}

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  const std::string& search_path) {
    std::string_view rest = search_path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // With "/usr/bin:/bin" the first round takes "/usr/bin" and leaves "/bin"; the second
        // finds no colon, takes the remainder whole and leaves nothing, which ends the loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty()) continue;  // never the current folder
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // X_OK also succeeds for a folder that may be entered, hence the second test.
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool names_desktop(std::string_view desktops, std::string_view desktop) {
    while (!desktops.empty()) {
        const std::size_t colon = desktops.find(':');
        // Names are compared whole and with case: "ubuntu:GNOME" matches "GNOME" but not "gnome"
        // or "ubuntu:GNOME".
        if (desktops.substr(0, colon) == desktop) return true;
        desktops = colon == std::string_view::npos ? std::string_view() : desktops.substr(colon + 1);
    }
    return false;
}

class DesktopSettings final : public SystemSettings {
  public:
    DesktopSettings(Processes& processes, DesktopSettingsPlaces places)
        : processes_(processes), places_(std::move(places)) {}

    std::expected<void, std::string> open_microphone_settings() override {
        const std::string search_path = places_.search_path();
        const std::string desktops = places_.desktop();
        // The running desktop's own first, then the general mixer, then any that is there.
        const auto pick = [&](auto&& wanted) -> std::optional<std::pair<std::filesystem::path,
                                                                        const SettingsProgram*>> {
            for (const SettingsProgram& p : settings_programs()) {
                if (!wanted(p)) continue;
                if (auto found = find_program(p.program, search_path)) return std::pair{*found, &p};
            }
            return std::nullopt;
        };
        auto chosen = pick([&](const SettingsProgram& p) {
            // The general mixer's empty name must be kept out here: a desktop list with an empty
            // element, such as ":KDE", would otherwise match it.
            return !p.desktop.empty() && names_desktop(desktops, p.desktop);
        });
        if (!chosen) chosen = pick([](const SettingsProgram& p) { return p.desktop.empty(); });
        // Reached, for example, on a KDE desktop where mate-volume-control is the one program
        // installed.
        if (!chosen) chosen = pick([](const SettingsProgram&) { return true; });
        if (!chosen) return std::unexpected(std::string(kNoSoundSettings));
        auto started = processes_.spawn_detached(chosen->first, chosen->second->arguments);
        if (!started) {
            return std::unexpected("The sound settings could not be opened: " + started.error());
        }
        return {};
    }

  private:
    // Held by reference, so it must outlive this object.
    Processes& processes_;
    DesktopSettingsPlaces places_;
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable becomes an empty string, the same as one set to nothing.
    return value != nullptr ? value : "";
}

}  // namespace

DesktopSettingsPlaces environment_settings_places() {
    // The variables are read inside the lambdas, at each call, not when this value is made.
    return {[] { return environment("PATH"); }, [] { return environment("XDG_CURRENT_DESKTOP"); }};
}

std::unique_ptr<SystemSettings> make_desktop_settings(Processes& processes,
                                                      DesktopSettingsPlaces places) {
    return std::make_unique<DesktopSettings>(processes, std::move(places));
}

}  // namespace mt::platform::linux_impl
