#pragma once
// System-wide key chords registered with the desktop (the Quick Recall shortcut). The
// recording shortcut does not use this: it is caught by the low-level input hook.

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace mt::platform {

// A chord: modifiers and one key. The key is named like the page's KeyboardEvent.code:
// "KeyA".."KeyZ", "Digit0".."Digit9", "F1".."F12", "Space", "Enter", "Tab", "Backspace",
// "Delete", "Escape", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Backquote",
// "Backslash", "BracketLeft", "BracketRight", "Comma", "Equal", "Minus", "Period", "Quote",
// "Semicolon", "Slash".
struct Shortcut {
    bool alt = false;
    bool control = false;
    bool shift = false;
    bool super = false;
    std::string key;
    bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(ShortcutState)>;

class GlobalShortcuts {
  public:
    virtual ~GlobalShortcuts() = default;
    // Fails when the chord is taken (by this program or another one).
    virtual std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                               ShortcutHandler handler) = 0;
    virtual std::expected<void, std::string> unregister_shortcut(const Shortcut& shortcut) = 0;
    virtual std::expected<void, std::string> unregister_all() = 0;
    virtual bool is_registered(const Shortcut& shortcut) const = 0;
};

}  // namespace mt::platform
