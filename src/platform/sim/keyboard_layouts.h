#pragma once
// The simulated desktop's keyboard layouts, one table read both ways: the key that types a
// character (for the program's typing) and the character a key types (for the text expander
// and the sim's own fields). The US layout has AltGr for the euro and micro signs and a dead
// grave accent on the key left of 1; the German layout is the same with Y and Z swapped.

#include "platform/key_translation.h"
#include "platform/synthetic_input.h"

namespace mt::platform::sim {

inline constexpr KeyboardLayoutId kSimUsLayout = 0x0409;
inline constexpr KeyboardLayoutId kSimGermanLayout = 0x0407;

// The key for a character in `layout`; -1 when no key types it.
KeyForChar sim_key_for_char(char16_t unit, KeyboardLayoutId layout = kSimUsLayout);
// What a key types in `layout` (an unknown layout reads as the US one).
KeyText sim_key_text(std::uint32_t virtual_key, const KeyModifierState& modifiers,
                     KeyboardLayoutId layout);

class SimKeyTranslator final : public KeyTranslator {
  public:
    KeyText translate(std::uint32_t virtual_key, std::uint32_t scan_code,
                      const KeyModifierState& modifiers, KeyboardLayoutId layout) const override;
};

}  // namespace mt::platform::sim
