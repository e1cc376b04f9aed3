#pragma once
// Numbers as speech recognition writes them for a shortcut field: number words, number-like
// tokens, the blood-pressure pair, and the formatter that writes a taken value into its blank.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/shortcuts/fields/field_labels.h"

namespace mt::services::shortcuts::fields {

// The value of a number word ("zero" … "ninety", "hundred"), or none.
std::optional<int> number_word_value(std::string_view lower_word);

// Begins with an ASCII digit, or is a number word.
bool is_number_token(std::string_view text);

// After trailing commas: digits and "." only, beginning with a digit.
bool is_numeric_word(std::string_view word);

// The token's text as an unsigned 32-bit number, or none.
std::optional<std::uint32_t> token_u32(const FieldTokens& tokens, std::size_t index);

// The token is no part of a number value that begins at `first`.
bool is_plain_word_at(const FieldTokens& tokens, std::size_t index, std::size_t first);

// Tokens a and b (b two after a, across "over") read as systolic and diastolic.
bool is_blood_pressure_pair(const FieldTokens& tokens, std::size_t a, std::size_t b);

// The written value for the field: ratios, decimals and percent signs joined, the trailing
// punctuation and a sign the template already writes dropped, number words of vital fields
// written in digits, identifier numbers run together.
std::string format_field_value(std::string_view name, std::string_view value, std::string_view following);

}  // namespace mt::services::shortcuts::fields
