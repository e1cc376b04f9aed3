#pragma once
// Two deliveries in a row must not run into one word: a text that starts with a letter or digit
// is led by one space when what stands before the caret ends in a letter, a digit or a closing
// mark. What stands there is read from the field where the field tells it, else taken from the
// last text this program delivered to the same window in this session. The start of a field,
// white space, scripts written without spaces between words, and fields the reader refuses
// (password fields among them) get none.

#include "services/text_insertion/clipboard_restore.h"
#include "services/text_insertion/field_snapshot.h"
#include "services/text_insertion/foreground_app.h"
#include "services/text_insertion/insertion.h"

#include <optional>
#include <string>
#include <string_view>

namespace mt::services::text_insertion {

// `before` ends with what stands before the caret; empty at the field's start.
bool needs_leading_space(std::string_view before, std::string_view text);

struct SpacedPaste {
    PreparedPaste paste;
    bool spaced = false;
};

// Whether `text` goes in led by a space, with `target` in front and its field read as `field`
// (logged with `label`).
bool leads_with_space(Insertion& insertion, const ForegroundApp& target, std::string_view text,
                      const FieldReading& field, std::string_view label);

// Just before the keystroke, with the target in front and its field read: when `text` needs a
// leading space, the clipboard is written again with it and the new paste is answered; none
// when that write failed. A field the reader withheld gets no space.
std::optional<SpacedPaste> space_apart(Insertion& insertion, const ForegroundApp& target,
                                       std::string_view text, const FieldReading& field,
                                       PreparedPaste prepared);

// After a delivery: the field of `target` now ends with `text`.
void note_delivered_text(Insertion& insertion, const ForegroundApp& target, std::string_view text);
// The user undid the last delivery to `target`: its end is no longer known.
void forget_delivered_text(Insertion& insertion, const ForegroundApp& target);

}  // namespace mt::services::text_insertion
