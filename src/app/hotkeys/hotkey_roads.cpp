#include "app/hotkeys/hotkey_roads.h"

#include "app/desktop/desktop.h"
#include "app/desktop/overlay.h"
#include "app/desktop/quick_recall.h"
#include "app/hotkeys/desktop_actions.h"
#include "app/hotkeys/shortcut_parser.h"
#include "platform/shortcut_key_names.h"
#include "services/shortcuts/global_expander.h"

namespace mt::app {
namespace {

std::string_view road_name(platform::ShortcutRoad road) {
    switch (road) {
        case platform::ShortcutRoad::Portal:
            return "portal";
        case platform::ShortcutRoad::DesktopBinding:
            return "binding";
        case platform::ShortcutRoad::OwnKeys:
            break;
    }
    return "own";
}

std::string chord_text(Desktop& desktop, const platform::ShortcutAction& action) {
    if (action.id == kToggleRecordingAction.id) return desktop.app.state->recording_shortcut->get();
    return std::string(kRecallShortcut);
}

}  // namespace

std::string shell_word(std::string_view text) {
    constexpr std::string_view kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./+=:,@%";
    if (!text.empty() && text.find_first_not_of(kPlain) == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::optional<std::string> sway_binding_line(const platform::Shortcut& chord,
                                             std::string_view command) {
    const auto key = platform::xkb_key_name(chord.key);
    if (!key) return std::nullopt;
    std::string line = "bindsym ";
    if (chord.super) line += "Mod4+";
    if (chord.control) line += "Ctrl+";
    if (chord.alt) line += "Alt+";
    if (chord.shift) line += "Shift+";
    return line + std::string(*key) + " exec " + std::string(command);
}

std::optional<std::string> hyprland_binding_line(const platform::Shortcut& chord,
                                                 std::string_view command) {
    const auto key = platform::xkb_key_name(chord.key);
    if (!key) return std::nullopt;
    std::vector<std::string_view> modifiers;
    if (chord.super) modifiers.push_back("SUPER");
    if (chord.control) modifiers.push_back("CTRL");
    if (chord.alt) modifiers.push_back("ALT");
    if (chord.shift) modifiers.push_back("SHIFT");
    std::string line = "bind = ";
    for (std::size_t i = 0; i < modifiers.size(); ++i) {
        line += (i == 0 ? "" : " ") + std::string(modifiers[i]);
    }
    return line + ", " + std::string(*key) + ", exec, " + std::string(command);
}

HotkeyRoads hotkey_roads(Desktop& desktop) {
    auto& platform = desktop.app.platform;
    HotkeyRoads roads;
    roads.road = platform.global_shortcuts->road();
    roads.typed_keys_heard = platform.input_hook->hears_other_applications();
    roads.overlay_shown = platform.windows == nullptr || platform.windows->floats_without_focus();
    const std::string program =
        shell_word(platform.processes->current_executable().value_or("marrowtindle").string());
    for (const auto& action : desktop_actions()) {
        ActionBinding binding{action,
                              chord_text(desktop, action),
                              platform.global_shortcuts->bound_trigger(action.id),
                              program + " " + action_switch(action),
                              {},
                              {}};
        if (auto parsed = parse_shortcut(binding.chord)) {
            const platform::Shortcut chord = to_platform_shortcut(*parsed);
            binding.sway_line = sway_binding_line(chord, binding.command).value_or("");
            binding.hyprland_line = hyprland_binding_line(chord, binding.command).value_or("");
        }
        roads.actions.push_back(std::move(binding));
    }
    return roads;
}

nlohmann::json hotkey_roads_json(const HotkeyRoads& roads) {
    nlohmann::json actions = nlohmann::json::array();
    for (const auto& a : roads.actions) {
        actions.push_back({{"id", a.action.id},
                           {"description", a.action.description},
                           {"chord", a.chord},
                           {"trigger", a.trigger ? nlohmann::json(*a.trigger) : nlohmann::json()},
                           {"command", a.command},
                           {"swayLine", a.sway_line},
                           {"hyprlandLine", a.hyprland_line}});
    }
    return {{"road", road_name(roads.road)},
            {"typedKeysNote", roads.typed_keys_heard
                                  ? nlohmann::json()
                                  : nlohmann::json(services::shortcuts::kTypedKeysNotHeard)},
            {"overlayNote",
             roads.overlay_shown ? nlohmann::json() : nlohmann::json(kOverlayKeptHiddenNote)},
            {"actions", std::move(actions)}};
}

}  // namespace mt::app
