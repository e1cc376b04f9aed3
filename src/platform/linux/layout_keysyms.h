#pragma once
// Which key symbols the keyboard layout in force can type: a desktop that types a key symbol
// for a program finds a key for it in that layout, and drops a symbol the layout has no key for
// without a word.

#include <cstdint>
#include <optional>

namespace mt::platform::linux_impl {

class LayoutKeysyms {
  public:
    virtual ~LayoutKeysyms() = default;
    // Whether a key of the layout in force types `keysym` at its plain, shifted or third level
    // (the levels a desktop reaches with Shift and AltGr); none while the layout is not known.
    virtual std::optional<bool> types(std::uint32_t keysym) const = 0;
};

}  // namespace mt::platform::linux_impl
