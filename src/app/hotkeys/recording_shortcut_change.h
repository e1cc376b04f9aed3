#pragma once

#include <expected>
#include <string>
#include <vector>

namespace mt::app {

class Desktop;

inline constexpr std::string_view kShortcutNeedsModifier =
    "The recording shortcut needs Ctrl, Alt or Super.";

// Sets a new recording shortcut: parses it, restarts the hook, then replaces the chord and the
// stored text (both or neither). The text is stored exactly as sent.
std::expected<void, std::string> change_global_shortcut(Desktop& desktop,
                                                        const std::string& shortcut);

// The products of other running copies that listen for the same shortcut.
std::vector<std::string> get_hotkey_conflicts(Desktop& desktop);

}  // namespace mt::app
