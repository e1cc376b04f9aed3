#pragma once
// The hot keys' actions as the desktop sees them: the recording toggle and Quick Recall. Each
// has an id, which names it to the desktop's shortcuts portal and is its command-line switch
// ("marrowtindle --toggle-recording"): a start with the switch hands it to the running copy,
// which runs the action as if its hot key had been pressed. Desktops that let no program take
// keys bind a key to that command in their own settings.

#include "app/hotkeys/action_switches.h"
#include "app/hotkeys/shortcut_parser.h"
#include "platform/global_shortcuts.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::app {

class Desktop;

// Runs the action on the event-loop thread, as its hot key's press does.
void run_desktop_action(Desktop& desktop, std::string_view action_id);

platform::Shortcut to_platform_shortcut(const ParsedShortcut& parsed);

// Where the desktop binds the hot keys (ShortcutRoad other than OwnKeys), the recording toggle
// with `shortcut_text` as its chord; nothing where the program hears the keys itself.
std::expected<void, std::string> bind_recording_action(Desktop& desktop,
                                                       std::string_view shortcut_text);

}  // namespace mt::app
