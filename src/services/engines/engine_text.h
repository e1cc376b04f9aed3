#pragma once
// Small UTF-8 text helpers shared by the engines' text handling: Unicode white space, words,
// lower-casing, and the word keys their comparisons use.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::engine_text {

// The text with invalid UTF-8 sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// Unicode White_Space at both ends (or the end only) removed.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim_start(std::string_view text);

// Runs of characters that are not Unicode white space.
std::vector<std::string_view> words(std::string_view text);
std::string join(const std::vector<std::string_view>& pieces, std::string_view separator);

// Full Unicode lower-casing.
std::string lower(std::string_view text);

// Number of characters (code points).
std::size_t char_count(std::string_view text);
// The last n characters of the text.
std::string_view tail_chars(std::string_view text, std::size_t n);
// The first n characters of the text.
std::string_view head_chars(std::string_view text, std::size_t n);

// The Unicode letters and digits of a word, lower-cased; everything else dropped.
std::string alphanumeric_key(std::string_view word);
// The word without the characters that are not Unicode letters or digits at either end.
std::string_view trim_to_alphanumeric(std::string_view word);

bool ends_with_sentence_end(std::string_view word);
bool starts_with_lowercase_letter(std::string_view word);

}  // namespace mt::services::engine_text
