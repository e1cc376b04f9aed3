#pragma once
// Spoken shortcuts inside a take: "insert" and a shortcut's spoken name become a protected
// placeholder, the expansion (its fields filled from the words said after the name) is held
// aside and put back as the clean-up run's last step.

#include <string>
#include <string_view>
#include <vector>

#include "services/cleanup/cleanup_store.h"
#include "services/cleanup/held_texts.h"
#include "services/cleanup/snippet_fields.h"
#include "services/cleanup/spoken_shortcuts_stage.h"

namespace mt::services::shortcuts {

inline constexpr std::string_view kSpokenShortcutsLogTarget = "marrowtindle_lib::services::spoken_shortcuts";

struct SpokenShortcut {
    std::string spoken_name;  // as stored
    std::string expansion;    // the raw template
};

// The enabled shortcuts with a spoken name, by trigger; empty when there is no database or the
// query fails (logged).
std::vector<SpokenShortcut> load_spoken_shortcuts(cleanup::CleanupStore* store);

// Replaces every "insert" phrase that names one of `shortcuts` by a placeholder and appends its
// held text to `held` (indexes follow the entries already there). Also run per speaker segment
// with a list loaded once.
std::string expand_spoken_shortcuts(std::string_view text, const std::vector<SpokenShortcut>& shortcuts,
                                    cleanup::HeldTexts& held, const cleanup::ClipboardTextReader& read_clipboard,
                                    const cleanup::WallClock& clock = {});

// The pipeline stage: reads the store only when the take holds "insert" somewhere.
class SpokenShortcutStage final : public cleanup::SpokenShortcutInserter {
public:
    std::string insert_spoken_shortcuts(std::string text, cleanup::CleanupStore* store, bool enabled,
                                        cleanup::HeldTexts& held, const cleanup::ClipboardTextReader& read_clipboard,
                                        const cleanup::WallClock& clock) override;
};

// "the plan is as follows;" before a block expansion becomes "The plan is as follows. ".
void tidy_before_block(std::string& text);

// A block: a capitalised expansion that spans lines, or a labelled sentence ("Plan: …").
bool is_block_expansion(std::string_view expansion);

}  // namespace mt::services::shortcuts
