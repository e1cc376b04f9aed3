#pragma once
// The few Unicode questions the database layer asks of stored text: where words end, how many
// characters a text has, and the full lower-case form of a word. Invalid UTF-8 is read with each
// bad sequence as U+FFFD, so no stored text can make these fail.

#include "base/text/unicode.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace mt::base::text {

// Calls `on_word(std::string_view)` for every non-empty piece of `text` between White_Space
// characters, in order. The pieces are views into `text`.
template <class OnWord>
void for_each_word(std::string_view text, OnWord&& on_word);

// Number of non-empty pieces between White_Space characters.
std::size_t count_words(std::string_view text) noexcept;

// Number of Unicode scalar values (each invalid sequence counting as one).
std::size_t count_chars(std::string_view text) noexcept;

// Full Unicode lower-casing (root locale), UTF-8 in and out.
std::string to_lower_unicode(std::string_view text);

// Decodes the character at `offset` and advances `offset` past it; U+FFFD for a bad sequence.
inline char32_t next_char(std::string_view text, std::size_t& offset) noexcept {
    const text::DecodedChar decoded = text::decode_at(text, offset);
    offset += decoded.size;
    return decoded.cp;
}

template <class OnWord>
void for_each_word(std::string_view text, OnWord&& on_word) {
    std::size_t offset = 0;
    std::size_t word_start = std::string_view::npos;
    while (offset < text.size()) {
        const std::size_t char_start = offset;
        // ASCII inline: most dictated text has no other characters.
        const auto byte = static_cast<unsigned char>(text[offset]);
        bool white_space = false;
        if (byte < 0x80) {
            white_space = byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
            ++offset;
        } else {
            white_space = text::is_white_space(next_char(text, offset));
        }
        if (white_space) {
            if (word_start != std::string_view::npos) {
                on_word(text.substr(word_start, char_start - word_start));
                word_start = std::string_view::npos;
            }
        } else if (word_start == std::string_view::npos) {
            word_start = char_start;
        }
    }
    if (word_start != std::string_view::npos) on_word(text.substr(word_start));
}

}  // namespace mt::base::text
