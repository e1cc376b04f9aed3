#pragma once
// The clean-up pipeline: 27 named stages in a fixed order that turn the text a speech engine
// decoded into the finished text of a take, a live-typed phrase or an imported file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/cleanup/cleanup_store.h"
#include "services/cleanup/correction_stages.h"
#include "services/cleanup/snippet_fields.h"
#include "services/cleanup/spoken_shortcuts_stage.h"

namespace mt::services::cleanup {

struct PostprocessOptions {
    bool remove_fillers = false;
    bool auto_punctuate = true;
    bool snippet_expansion = true;
    // English only: "percent after sign", "american spelling", and the extra passes of term
    // snapping and of "punctuation and capitals".
    bool extra_formatting = true;
};

struct PostprocessResult {
    std::string text;
    // Every word spelled letter by letter, in text order, duplicates kept.
    std::vector<std::string> spelled_words;
};

// What a run reads besides its text. Every member may be left empty: a missing store is an
// empty database slot, missing correction stages change nothing, a missing shortcut inserter
// is the one installed at start-up (none inserts nothing), a missing clipboard reader reads as
// empty and a missing clock is the system clock.
struct CleanupServices {
    CleanupStore* store = nullptr;
    CorrectionStages* corrections = nullptr;
    SpokenShortcutInserter* shortcuts = nullptr;
    ClipboardTextReader read_clipboard;
    WallClock clock;
};

// Never fails: a stage that cannot get its data leaves the text unchanged. Runs entirely on
// the caller's thread; any number of runs may go at once.
PostprocessResult postprocess_transcript(std::string text, const CleanupServices& services,
                                         std::optional<std::string_view> edition,
                                         const PostprocessOptions& options,
                                         std::string_view caller_label, bool final_pass);

// `language_is_english`: the language setting, lower-cased, is "en" (also when none is set).
bool language_is_english(std::optional<std::string_view> language);

}  // namespace mt::services::cleanup
