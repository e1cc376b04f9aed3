/*
 * Decides whether a text about to be delivered needs a space in front so that it does not merge
 * with the word before the caret, and rewrites the clipboard when a paste does. What stands before
 * the caret comes from the field reading or, failing that, from the tail kept in
 * `insertion.delivered`, which is noted after a delivery and dropped again when that delivery is
 * undone. The record holds one target at a time and is read and written under its mutex.
 * space_apart rests on leads_with_space, which leaves the character rules to needs_leading_space.
 */
#include "services/text_insertion/word_spacing.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "base/text/word_joins.h"

#include <fmt/format.h>

namespace mt::services::text_insertion {
namespace {

namespace text = base::text;

// Enough of a delivered text's end to decide how the next one joins it.
constexpr std::size_t kTailChars = 2;

bool is_straight_quote(char32_t c) { return c == '"' || c == '\''; }

// The character ends a word: a letter or digit, a closing mark, or a straight quote that
// closes (one that follows white space or the field's start opens).
bool ends_a_word(std::string_view before) {
    // `before` must not be empty here; needs_leading_space rules that out first.
    const auto last = text::decode_before(before, before.size());
    if (text::is_alphanumeric(last.cp) || text::is_closing_mark(last.cp)) return true;
    // A quote that is all of `before` stands at the start, so it opens and gets no space after it.
    if (!is_straight_quote(last.cp) || before.size() == last.size) return false;
    // With `said"` the character before the quote is `d`, so the quote closes and ends a word;
    // with `say "` it is a space, so the quote opens.
    const auto previous = text::decode_before(before, before.size() - last.size);
    return !text::is_white_space(previous.cp);
}

}  // namespace

bool needs_leading_space(std::string_view before, std::string_view next) {
    if (before.empty() || next.empty()) return false;
    const char32_t first = text::decode_at(next, 0).cp;
    const char32_t last = text::decode_before(before, before.size()).cp;
    if (!text::is_alphanumeric(first) || !ends_a_word(before)) return false;
    // One side in such a script is enough to drop the space, so both neighbours are asked.
    return !text::script_writes_without_spaces(first) && !text::script_writes_without_spaces(last);
}

bool leads_with_space(Insertion& insertion, const ForegroundApp& target, std::string_view next,
                      const FieldReading& field, std::string_view label) {
    std::string before;
    // A reading that is present but empty means the start of the field, and it wins over the
    // remembered tail.
    if (field.before_caret) {
        before = *field.before_caret;
    } else if (!field.withheld) {
        std::lock_guard lock(insertion.delivered.mutex);
        // A tail left in another window says nothing about this field; without a match `before`
        // stays empty and no space is added.
        if (insertion.delivered.target == target) before = insertion.delivered.tail;
    }
    if (!needs_leading_space(before, next)) {
        // The delivery's log says so where the decision was made without the field.
        if (field.withheld) {
            log::info(kLogTarget, "{}: not led by a space, as the reader withheld the field", label);
        } else if (!field.before_caret && before.empty()) {
            log::info(kLogTarget, "{}: not led by a space, as the field's text could not be read",
                      label);
        }
        return false;
    }
    log::info(kLogTarget, "{}: led by a space, as the field ends in a word ({})", label,
              field.before_caret ? "read from the field" : "the last paste there");
    return true;
}

std::optional<SpacedPaste> space_apart(Insertion& insertion, const ForegroundApp& target,
                                       std::string_view next, const FieldReading& field,
                                       PreparedPaste prepared) {
    if (!leads_with_space(insertion, target, next, field,
                          fmt::format("paste #{}", prepared.paste_id))) {
        return SpacedPaste{prepared, false};
    }
    // The clipboard already holds the text without the space, so the whole text is prepared anew
    // and the caller must go on with the paste answered here.
    auto spaced = prepare_paste_clipboard(insertion, " " + std::string(next));
    if (!spaced) return std::nullopt;
    return SpacedPaste{*spaced, true};
}

void note_delivered_text(Insertion& insertion, const ForegroundApp& target, std::string_view text) {
    std::lock_guard lock(insertion.delivered.mutex);
    insertion.delivered.target = target;
    // Two characters suffice because ends_a_word looks back no further than a quote and the
    // character before it.
    insertion.delivered.tail = std::string(base::text::last_chars(text, kTailChars));
}

void forget_delivered_text(Insertion& insertion, const ForegroundApp& target) {
    std::lock_guard lock(insertion.delivered.mutex);
    // Clearing the target is enough: the old tail stays, but leads_with_space reads it only when
    // the target matches.
    if (insertion.delivered.target == target) insertion.delivered.target.reset();
}

}  // namespace mt::services::text_insertion
