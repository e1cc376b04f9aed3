#include "platform/sim/keyboard_layouts.h"

#include <array>

namespace mt::platform::sim {
namespace {

constexpr std::int16_t kShift = 0x100;
constexpr std::int16_t kCtrlAlt = 0x600;  // AltGr
constexpr std::uint32_t kDeadGraveKey = 0xC0;

struct LayoutEntry {
    char16_t unit;
    std::uint16_t key;  // the virtual key with the shift state, as KeyForChar spells it
};

// Every character but the letters and digits, which follow their keys.
constexpr std::array<LayoutEntry, 28> kKeys = {{
    {u' ', 0x20},
    {u'\t', kVkTab},
    {u'\r', kVkReturn},
    {u'\b', kVkBack},
    {u'\x1B', 0x1B},
    {u'.', 0xBE},
    {u',', 0xBC},
    {u'-', 0xBD},
    {u'/', 0xBF},
    {u';', 0xBA},
    {u'[', 0xDB},
    {u']', 0xDD},
    {u'\'', 0xDE},
    {u'"', kShift | 0xDE},
    {u'!', kShift | '1'},
    {u'@', kShift | '2'},
    {u'(', kShift | '9'},
    {u')', kShift | '0'},
    {u'?', kShift | 0xBF},
    {u':', kShift | 0xBA},
    {u'{', kShift | 0xDB},
    {u'}', kShift | 0xDD},
    {u'<', kShift | 0xBC},
    {u'>', kShift | 0xBE},
    {u'_', kShift | 0xBD},
    {u'\u20AC', kCtrlAlt | 'E'},
    {u'\u00B5', kCtrlAlt | 'M'},
    {u'~', kShift | kDeadGraveKey},
}};

// The letter key as the layout places it: German swaps Y and Z.
std::uint16_t letter_key(char16_t upper, KeyboardLayoutId layout) {
    if (layout == kSimGermanLayout) {
        if (upper == u'Y') return 'Z';
        if (upper == u'Z') return 'Y';
    }
    return upper;
}

}  // namespace

KeyForChar sim_key_for_char(char16_t c, KeyboardLayoutId layout) {
    if (c >= u'a' && c <= u'z') return static_cast<KeyForChar>(letter_key(c - u'a' + u'A', layout));
    if (c >= u'A' && c <= u'Z') return static_cast<KeyForChar>(kShift | letter_key(c, layout));
    if (c >= u'0' && c <= u'9') return static_cast<KeyForChar>(c);
    if (c < u' ') return -1;  // control characters are sent as their keys by the caller
    for (const auto& entry : kKeys) {
        if (entry.unit == c) return static_cast<KeyForChar>(entry.key);
    }
    return -1;
}

KeyText sim_key_text(std::uint32_t vk, const KeyModifierState& modifiers, KeyboardLayoutId layout) {
    const auto unit = [](char16_t u) { return KeyText{KeyText::Kind::Unit, u}; };
    if (!modifiers.alt_gr) {
        if (vk == kDeadGraveKey && !modifiers.shift) return {KeyText::Kind::DeadKey, 0};
        if (vk >= 'A' && vk <= 'Z') {
            const auto letter = static_cast<char16_t>(letter_key(static_cast<char16_t>(vk), layout));
            const bool upper = modifiers.shift != modifiers.caps_lock;
            return unit(upper ? letter : static_cast<char16_t>(letter - u'A' + u'a'));
        }
        if (vk >= '0' && vk <= '9' && !modifiers.shift) return unit(static_cast<char16_t>(vk));
    }
    const std::uint16_t wanted = static_cast<std::uint16_t>(
        vk | (modifiers.shift ? kShift : 0) | (modifiers.alt_gr ? kCtrlAlt : 0));
    for (const auto& entry : kKeys) {
        if (entry.key == wanted) return unit(entry.unit);
    }
    // Keys that type the same with or without Shift (space, Tab, Enter, Backspace, Esc).
    if (modifiers.shift && !modifiers.alt_gr && vk < 0x30) {
        for (const auto& entry : kKeys) {
            if (entry.key == vk) return unit(entry.unit);
        }
    }
    return {};
}

KeyText SimKeyTranslator::translate(std::uint32_t virtual_key, std::uint32_t,
                                    const KeyModifierState& modifiers,
                                    KeyboardLayoutId layout) const {
    return sim_key_text(virtual_key, modifiers, layout);
}

}  // namespace mt::platform::sim
