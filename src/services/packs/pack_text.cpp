/*
 * Thin wrappers that give the pack rules one shared way to treat white space, letter case and
 * length, plus two loops that walk text character by character. Nothing here keeps state.
 */
#include "services/packs/pack_text.h"

#include "services/database/dictionary_queries.h"
#include "base/text/unicode_words.h"
#include "base/text/unicode.h"

namespace mt::services::packs {

std::string collapse_white_space(std::string_view text) { return normalize_spaces(text); }

std::string_view trim_text(std::string_view text) { return base::text::trim_white_space(text); }

bool has_control_character(std::string_view text, std::u32string_view allowed) {
    // next_char moves `offset` past the character it reads, so the loop needs no increment.
    for (std::size_t offset = 0; offset < text.size();) {
        const char32_t c = base::text::next_char(text, offset);
        if (is_control(c) && allowed.find(c) == std::u32string_view::npos) return true;
    }
    return false;
}

std::string text_key(std::string_view text) {
    // Most terms are ASCII; ICU's whole-string mapping (final sigma included) only for the rest.
    if (base::text::is_ascii(text)) return base::text::ascii_lower(text);
    return base::text::to_lower_unicode(text);
}

// Returns a view into `text`, valid as long as the caller's bytes are. The cut falls between
// characters: "éab" with count 2 gives "éa", three bytes.
std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
        base::text::next_char(text, offset);
    }
    return text.substr(0, offset);
}

std::size_t char_length(std::string_view text) { return base::text::count_chars(text); }

}  // namespace mt::services::packs
