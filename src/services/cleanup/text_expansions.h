#pragma once
// The user's text shortcuts inside dictation: a spoken trigger word becomes its expansion.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "services/cleanup/cleanup_store.h"
#include "services/cleanup/held_texts.h"
#include "services/cleanup/snippet_fields.h"

namespace mt::services::cleanup {

struct ExpansionPair {
    std::string trigger;
    std::string expansion;
    bool case_sensitive = false;
};

// The enabled shortcuts in trigger order, copied out of the database; the lock is released
// before this returns.
std::expected<std::vector<ExpansionPair>, std::string> load_expansion_snippets(CleanupStore& store);

// Replaces every whole-word trigger by its prepared expansion. The expansion is held behind a
// placeholder, so later stages never read a shortcut's text (or the clipboard's) as spoken
// commands; an expansion that holds a later trigger is expanded by that pair first, as if the
// pairs had been applied one after the other to the open text.
std::string apply_text_expansions(std::string_view text, const std::vector<ExpansionPair>& pairs,
                                  HeldTexts& held, const ClipboardTextReader& read_clipboard,
                                  const WallClock& clock = {});

}  // namespace mt::services::cleanup
