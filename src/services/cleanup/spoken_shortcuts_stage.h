#pragma once
// The stage "shortcuts held": a spoken «insert» followed by a text shortcut's spoken name is
// replaced by the held expansion. The text expander provides it; until it is wired in, the
// pipeline inserts nothing.

#include <string>

#include "services/cleanup/cleanup_store.h"
#include "services/cleanup/held_texts.h"

namespace mt::services::cleanup {

class SpokenShortcutInserter {
public:
    virtual ~SpokenShortcutInserter() = default;

    // Appends one held text per inserted shortcut (indexes continue after the entries already
    // held) and returns the new text; with `enabled` false the text comes back unchanged.
    virtual std::string insert_spoken_shortcuts(std::string text, CleanupStore* store, bool enabled,
                                                HeldTexts& held) = 0;
};

}  // namespace mt::services::cleanup
