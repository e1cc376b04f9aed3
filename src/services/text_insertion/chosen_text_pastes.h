#pragma once
// The deliveries of a text the user chose: a Quick Recall entry into the application it was
// opened over, the main window's "Paste to App" into the previous application, the undo of the
// last dictation, and the private copy.

#include "services/text_insertion/insertion.h"

#include <expected>
#include <string>

namespace mt::services::text_insertion {

// Quick Recall: the entry into `take_paste_target`; Quick Recall comes back when it fails.
std::expected<void, std::string> paste_text_to_app(Insertion& insertion, std::string_view text);
// The main window: the text into the take's target or the previous application.
std::expected<void, std::string> paste_to_previous_app(Insertion& insertion, std::string_view text,
                                                       bool from_take);

enum class UndoOutcome { Removed, WentSomewhereElse, TypedSince, CannotCheck, NotPasted, Terminal };
std::string_view undo_outcome_name(UndoOutcome outcome);
std::string_view undo_outcome_message(UndoOutcome outcome);
// The blocking worker: one Ctrl+Z only when the last paste can be proven untouched.
UndoOutcome undo_last_dictation(Insertion& insertion);
std::expected<UndoOutcome, std::string> scratch_last_dictation(Insertion& insertion);

// The text on the clipboard, marked private.
std::expected<void, std::string> copy_text_private(Insertion& insertion, std::string_view text);

}  // namespace mt::services::text_insertion
