#pragma once
// Words as the vocabulary correction cuts them: maximal runs of ASCII letters, every other
// character (digits, hyphens, apostrophes, spaces, non-ASCII letters) a separator.

#include <string_view>

namespace mt::services::correction {

inline bool is_ascii_letter_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

template <class F>
void for_each_ascii_word(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !is_ascii_letter_byte(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && is_ascii_letter_byte(text[i])) ++i;
        if (i > start) f(text.substr(start, i - start));
    }
}

}  // namespace mt::services::correction
