#include "app/hotkeys/desktop_actions.h"

#include "app/desktop/desktop.h"
#include "app/desktop/quick_recall.h"
#include "app/hotkeys/recording_hotkey_press.h"

namespace mt::app {

void run_desktop_action(Desktop& desktop, std::string_view action_id) {
    if (action_id == kToggleRecordingAction.id) {
        on_recording_hotkey(desktop);
    } else if (action_id == kQuickRecallAction.id) {
        show_quick_recall(desktop, platform::ShortcutState::Pressed);
    }
}

platform::Shortcut to_platform_shortcut(const ParsedShortcut& parsed) {
    return platform::Shortcut{parsed.alt, parsed.control, parsed.shift, parsed.super,
                              std::string(parsed.key.name)};
}

std::expected<void, std::string> bind_recording_action(Desktop& desktop,
                                                       std::string_view shortcut_text) {
    auto& shortcuts = *desktop.app.platform.global_shortcuts;
    if (shortcuts.road() == platform::ShortcutRoad::OwnKeys) return {};
    auto parsed = parse_shortcut(shortcut_text);
    if (!parsed) return std::unexpected(parsed.error());
    return shortcuts.register_action(kToggleRecordingAction, to_platform_shortcut(*parsed),
                                     [&desktop](platform::ShortcutState state) {
                                         if (state == platform::ShortcutState::Pressed) {
                                             on_recording_hotkey(desktop);
                                         }
                                     });
}

}  // namespace mt::app
