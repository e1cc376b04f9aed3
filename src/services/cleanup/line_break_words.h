#pragma once
// Written variants of the spoken line-break commands («newline», «nu paragraph») rewritten to
// the canonical phrase that the spoken punctuation pass converts, unless the context shows the
// word itself is meant.

#include <optional>
#include <string>
#include <string_view>

namespace mt::services::cleanup {

struct LineBreakWords {
    std::string_view phrase;
    bool variant;
};

std::optional<LineBreakWords> match_line_break_words(std::string_view first,
                                                     std::optional<std::string_view> second);

std::string normalize_line_break_words(std::string_view text);

// Word lists shared by the spoken punctuation stage (lower-case words).
bool is_determiner_word(std::string_view lower_word);
bool is_next_function_word(std::string_view lower_word);

// Line feed, "!", ",", ".", ":", ";", "?".
constexpr bool is_clause_mark(char32_t c) {
    return c == '\n' || c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}

}  // namespace mt::services::cleanup
