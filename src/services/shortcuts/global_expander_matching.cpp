/*
 * Prepares triggers for comparison and finds the one that typed text has just completed. The
 * costly work is done once per table load: make_active_trigger decodes each trigger and
 * lower-cases it where case is ignored. For each key, push_typed_char bounds the buffer and
 * find_typed_trigger compares backwards from the closing delimiter. Lower-cased typed characters
 * are cached in the caller's scratch space and shared by all entries of one search.
 */
#include "services/shortcuts/global_expander_matching.h"

#include "base/text/unicode.h"

namespace mt::services::shortcuts {
namespace {

// The result is a string because the full lower case of one character can be several, as with
// U+0130.
void lower_into(std::string& out, char32_t c) {
    out.clear();
    if (c < 0x80) {
        out.push_back(base::text::ascii_lower_char(static_cast<char>(c)));
    } else {
        base::text::append_lower(out, c);
    }
}

// An empty typed_lower means not yet computed; it is filled only when an exact comparison fails on
// a case-insensitive entry, and later entries reuse it.
bool same_character(char32_t trigger_char, const std::string& trigger_lower, char16_t typed,
                    std::string& typed_lower, bool case_sensitive) {
    if (trigger_char == typed) return true;
    if (case_sensitive) return false;
    if (typed_lower.empty()) lower_into(typed_lower, typed);
    return typed_lower == trigger_lower;
}

}  // namespace

bool is_trigger_delimiter(char32_t c) {
    switch (c) {
        case U'\t': case U'\n': case U'\r': case U' ': case U'!': case U')': case U',':
        case U'.': case U':': case U';': case U'?': case U']': case U'}':
            return true;
        default:
            return false;
    }
}

bool is_acting_delimiter(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r'; }

ActiveTrigger make_active_trigger(const ExpanderSnippet& snippet) {
    ActiveTrigger entry{snippet.trigger, snippet.expansion, snippet.case_sensitive, {}, {}};
    for (std::size_t pos = 0; pos < snippet.trigger.size();) {
        const auto decoded = base::text::decode_at(snippet.trigger, pos);
        entry.chars.push_back(decoded.cp);
        pos += decoded.size;
    }
    // Keeps lower exactly as long as chars, which the search relies on when it uses one index for
    // both. Case-sensitive entries leave it empty.
    if (!entry.case_sensitive) {
        entry.lower.resize(entry.chars.size());
        for (std::size_t i = 0; i < entry.chars.size(); ++i) lower_into(entry.lower[i], entry.chars[i]);
    }
    return entry;
}

bool trigger_fits_typed_buffer(std::string_view trigger) {
    // A character is at least one UTF-16 unit in the buffer; count characters without decoding.
    std::size_t characters = 0;
    for (const char byte : trigger) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. A trigger of
        // 127 characters passes, as its delimiter makes 128; the 128th character fails it.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80 && ++characters >= kTypedBufferLimit) {
            return false;
        }
    }
    return true;
}

void push_typed_char(std::u16string& buffer, char16_t c) {
    // At 128 units the oldest 64 are erased and the new one is appended, leaving 65, so the
    // trimming happens once in many keys rather than on each.
    if (buffer.size() >= kTypedBufferLimit) buffer.erase(0, buffer.size() - kTypedBufferKept);
    buffer.push_back(c);
}

std::optional<TriggerHit> find_typed_trigger(std::span<const ActiveTrigger> table,
                                             std::u16string_view text, LowerCaseScratch& scratch) {
    if (text.empty() || !is_trigger_delimiter(text.back())) return std::nullopt;
    const std::u16string_view prefix = text.substr(0, text.size() - 1);
    // Lower-cased characters of the prefix, filled on first need (index from the prefix's end).
    const std::size_t tail = std::min(prefix.size(), scratch.chars.size());
    // Clearing marks the cached characters of the previous search as not computed while keeping
    // their storage.
    for (std::size_t i = 0; i < tail; ++i) scratch.chars[i].clear();

    for (std::size_t index = 0; index < table.size(); ++index) {
        const ActiveTrigger& entry = table[index];
        const std::size_t length = entry.chars.size();
        // An empty trigger would otherwise match at any delimiter. The tail bound keeps the
        // scratch index within the slots cleared above.
        if (length == 0 || length > prefix.size() || length > tail) continue;
        const std::size_t start = prefix.size() - length;
        bool equal = true;
        // From the last character: most triggers differ there.
        for (std::size_t i = length; i-- > 0;) {
            static const std::string kNone;
            // A case-sensitive entry has no lower-case table, so indexing it would run past its
            // end.
            const std::string& trigger_lower = entry.case_sensitive ? kNone : entry.lower[i];
            // The scratch slot counts back from the end of the prefix, so triggers of different
            // lengths share it. With "so brb" and the trigger "brb", start is 3, and i = 2
            // compares prefix[5] using slot 0.
            if (!same_character(entry.chars[i], trigger_lower, prefix[start + i],
                                scratch.chars[length - 1 - i], entry.case_sensitive)) {
                equal = false;
                break;
            }
        }
        if (!equal) continue;
        // The trigger must not be the tail of a longer word: "so brb" passes because a space comes
        // before it, "xbrb" does not. A refusal moves on to the next entry, since another trigger
        // may still fit.
        if (start > 0) {
            const char16_t before = prefix[start - 1];
            if (!base::text::is_white_space(before) && !is_trigger_delimiter(before)) continue;
        }
        return TriggerHit{index, text.back()};
    }
    return std::nullopt;
}

}  // namespace mt::services::shortcuts
