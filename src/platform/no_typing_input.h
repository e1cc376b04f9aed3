#pragma once
// Typing where the desktop offers no road for it (a Wayland compositor that takes no input
// method from programs): nothing is sent, so a delivery learns that its text did not arrive
// and says so, instead of typing into a simulated desktop and reporting success.

#include "platform/synthetic_input.h"

namespace mt::platform {

class NoTypingInput final : public SyntheticInput {
  public:
    std::size_t send(std::span<const SyntheticKey>, std::uint64_t) override { return 0; }
    KeyForChar key_for_char(char16_t) const override { return -1; }
    std::uint16_t scan_code_for_key(std::uint16_t) const override { return 0; }
    bool sends_shortcuts() const override { return false; }
};

}  // namespace mt::platform
