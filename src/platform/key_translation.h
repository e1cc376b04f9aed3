#pragma once
// What a key types: a virtual key and scan code, pressed with a given modifier state in a given
// keyboard layout, give one UTF-16 unit, nothing, or a dead key (an accent waiting for the next
// key). Asking never changes the keyboard's own state, so a pending dead key is kept.

#include "platform/foreground_windows.h"

#include <cstdint>

namespace mt::platform {

struct KeyModifierState {
    bool shift = false;
    bool alt_gr = false;  // Ctrl with the right Alt
    bool caps_lock = false;
};

struct KeyText {
    enum class Kind { None, Unit, DeadKey };
    Kind kind = Kind::None;
    char16_t unit = 0;  // the first unit the key types, with Kind::Unit
};

class KeyTranslator {
  public:
    virtual ~KeyTranslator() = default;
    virtual KeyText translate(std::uint32_t virtual_key, std::uint32_t scan_code,
                              const KeyModifierState& modifiers,
                              KeyboardLayoutId layout) const = 0;
};

}  // namespace mt::platform
