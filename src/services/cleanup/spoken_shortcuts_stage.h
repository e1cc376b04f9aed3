#pragma once
// The stage "shortcuts held": a spoken «insert» followed by a text shortcut's spoken name is
// replaced by the held expansion. The text expander provides it; the program installs it at
// start-up for every run whose services name no stage of their own.

#include <string>

#include "services/cleanup/cleanup_store.h"
#include "services/cleanup/held_texts.h"
#include "services/cleanup/snippet_fields.h"

namespace mt::services::cleanup {

class SpokenShortcutInserter {
public:
    virtual ~SpokenShortcutInserter() = default;

    // Appends one held text per inserted shortcut (indexes continue after the entries already
    // held) and returns the new text; with `enabled` false the text comes back unchanged.
    // The expansions' placeholders are filled from `read_clipboard` and `clock`.
    virtual std::string insert_spoken_shortcuts(std::string text, CleanupStore* store, bool enabled,
                                                HeldTexts& held, const ClipboardTextReader& read_clipboard,
                                                const WallClock& clock) = 0;
};

// The program's stage (it must outlive every run); none leaves runs without one inserting
// nothing.
void install_spoken_shortcut_inserter(SpokenShortcutInserter* inserter);
SpokenShortcutInserter* installed_spoken_shortcut_inserter();

}  // namespace mt::services::cleanup
