#pragma once
// What Settings shows about the hot keys: which road is in force on this desktop (the program's
// own keys, the desktop's shortcuts portal, or key bindings the user makes in the desktop's
// settings), and for each action the exact command to bind, with the lines for the configs of
// sway and Hyprland. Also whether the desktop lets the program hear keys typed elsewhere, which
// typed triggers need.

#include "platform/global_shortcuts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::app {

class Desktop;

struct ActionBinding {
    platform::ShortcutAction action;
    std::string chord;                   // the program's chord text, as the page shows it
    std::optional<std::string> trigger;  // the key the desktop reports for it
    std::string command;                 // the command line to bind
    std::string sway_line;
    std::string hyprland_line;
};

struct HotkeyRoads {
    platform::ShortcutRoad road = platform::ShortcutRoad::OwnKeys;
    std::vector<ActionBinding> actions;
    bool typed_keys_heard = true;
    bool overlay_shown = true;  // the overlay can show a hot-key take without taking the keyboard
};

HotkeyRoads hotkey_roads(Desktop& desktop);
// {"road": "own" | "portal" | "binding", "typedKeysNote": why typed triggers cannot work in
// other applications, or null, "overlayNote": why no overlay shows a take here, or null,
// "actions": [{"id",
// "description", "chord", "trigger", "command", "swayLine", "hyprlandLine"}]}
nlohmann::json hotkey_roads_json(const HotkeyRoads& roads);

// One word for a POSIX shell: as it is when it holds nothing the shell would read, else quoted.
std::string shell_word(std::string_view text);
// "bindsym Ctrl+Shift+space exec COMMAND"; none when the key has no name.
std::optional<std::string> sway_binding_line(const platform::Shortcut& chord,
                                             std::string_view command);
// "bind = CTRL SHIFT, space, exec, COMMAND"; none when the key has no name.
std::optional<std::string> hyprland_binding_line(const platform::Shortcut& chord,
                                                 std::string_view command);

}  // namespace mt::app
