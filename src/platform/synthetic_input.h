#pragma once
// Key events the program sends as if typed: each batch goes into the system's input stream in
// one piece, every event marked with the sender's tag. Key codes are Windows virtual-key codes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace mt::platform {

inline constexpr std::uint16_t kVkBack = 0x08;
inline constexpr std::uint16_t kVkTab = 0x09;
inline constexpr std::uint16_t kVkReturn = 0x0D;
inline constexpr std::uint16_t kVkShift = 0x10;
inline constexpr std::uint16_t kVkControl = 0x11;
inline constexpr std::uint16_t kVkMenu = 0x12;  // Alt
inline constexpr std::uint16_t kVkCapital = 0x14;  // Caps Lock
inline constexpr std::uint16_t kVkEscape = 0x1B;
inline constexpr std::uint16_t kVkLeft = 0x25;
inline constexpr std::uint16_t kVkUp = 0x26;
inline constexpr std::uint16_t kVkRight = 0x27;
inline constexpr std::uint16_t kVkDown = 0x28;
inline constexpr std::uint16_t kVkLeftWindows = 0x5B;
inline constexpr std::uint16_t kVkRightWindows = 0x5C;
inline constexpr std::uint16_t kVkLeftShift = 0xA0;
inline constexpr std::uint16_t kVkRightShift = 0xA1;
inline constexpr std::uint16_t kVkLeftControl = 0xA2;
inline constexpr std::uint16_t kVkRightControl = 0xA3;
inline constexpr std::uint16_t kVkLeftMenu = 0xA4;
inline constexpr std::uint16_t kVkRightMenu = 0xA5;  // right Alt; with Ctrl, AltGr

struct SyntheticKey {
    std::uint16_t virtual_key = 0;
    std::uint16_t scan_code = 0;
    bool key_up = false;
    // The scan code holds one UTF-16 unit typed as text; the virtual key is 0.
    bool unicode = false;
    // Sent with the extended-key flag (the arrow keys, Home and End of the navigation block).
    bool extended = false;
};

// The layout's answer for a character: the key in the low byte, the shift state in the high
// byte (0x100 Shift, 0x200 Ctrl, 0x400 Alt); -1 when no key types it.
using KeyForChar = std::int16_t;

class SyntheticInput {
  public:
    virtual ~SyntheticInput() = default;
    // Answers how many of the events were inserted.
    virtual std::size_t send(std::span<const SyntheticKey> batch, std::uint64_t tag) = 0;
    // In the keyboard layout of the calling thread.
    virtual KeyForChar key_for_char(char16_t unit) const = 0;
    virtual std::uint16_t scan_code_for_key(std::uint16_t virtual_key) const = 0;
    // Whether keys other than text reach applications (a paste's Ctrl+V among them); where
    // only text can be typed, a delivery types its text instead of pasting it.
    virtual bool sends_shortcuts() const { return true; }
    // Whether the character can be typed as text: false where the desktop types key symbols
    // through the layout in force and that layout has no key for it.
    virtual bool types_char(char32_t character) const {
        (void)character;
        return true;
    }
};

}  // namespace mt::platform
