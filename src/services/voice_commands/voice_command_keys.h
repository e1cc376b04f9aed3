#pragma once
// The keys a voice command may press, and how a stored key name turns into the chord sent.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mt::services {

inline constexpr std::uint16_t kControlVirtualKey = 17;
inline constexpr std::uint16_t kShiftVirtualKey = 16;

struct VoiceCommandKey {
    std::string_view id;
    std::string_view label;
    bool primary = false;  // the main shortcut modifier: Ctrl
    bool shift = false;
    std::uint16_t virtual_key = 0;  // the main key
    bool extended = false;          // sent with the extended-key flag
};

// The allowed keys, in the order the key list shows them.
inline constexpr std::array<VoiceCommandKey, 13> kVoiceCommandKeys = {{
    {"return", "Enter", false, false, 13, false},
    {"tab", "Tab", false, false, 9, false},
    {"up", "Up arrow", false, false, 38, true},
    {"down", "Down arrow", false, false, 40, true},
    {"left", "Left arrow", false, false, 37, true},
    {"right", "Right arrow", false, false, 39, true},
    {"home", "Home", false, false, 36, true},
    {"end", "End", false, false, 35, true},
    {"shift+tab", "Shift+Tab", false, true, 9, false},
    {"shift+return", "Shift+Enter", false, true, 13, false},
    {"primary+b", "Ctrl+B (bold)", true, false, 66, false},
    {"primary+i", "Ctrl+I (italic)", true, false, 73, false},
    {"primary+u", "Ctrl+U (underline)", true, false, 85, false},
}};

struct KeyChord {
    bool primary = false;
    bool shift = false;
    std::uint16_t virtual_key = 0;
    bool extended = false;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// The chord of a key id, after trimming and full lower-casing ("  Primary+B " is Ctrl+B);
// none for a label, an empty text or any combination outside the table.
std::optional<KeyChord> parse_key_chord(std::string_view name);

}  // namespace mt::services
