#pragma once
// The text helper layer every clean-up and correction stage uses: UTF-8 walking that never
// trusts its input, the Unicode character properties the stages name (Alphabetic, Numeric,
// White_Space, Uppercase, Lowercase) and full default case mappings, all from ICU. ASCII takes
// a fast path, since dictated text is mostly ASCII.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mt::base::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character read from UTF-8: its scalar value and the bytes it took. An ill-formed or
// truncated sequence reads as U+FFFD taking at least one byte, so a walk always moves forward.
struct DecodedChar {
    char32_t cp;
    std::uint32_t size;
};

DecodedChar decode_at(std::string_view text, std::size_t pos);
// The character that ends at `pos` (pos > 0).
DecodedChar decode_before(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);
// Copies the text with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t cp);

constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_letter(char32_t c) { return is_ascii_upper(c) || is_ascii_lower(c); }
constexpr bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }
constexpr char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
constexpr char ascii_upper_char(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Unicode properties (ASCII letters and digits included where the property holds for them).
// The *_before and *_at forms test the character ending at or starting at a byte offset, and
// are false at the text's edges.
bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return is_ascii_alnum(c);
    return is_alphabetic(c) || is_numeric(c);
}
bool alphanumeric_before(std::string_view text, std::size_t pos);
bool alphanumeric_at(std::string_view text, std::size_t pos);
bool is_white_space(char32_t c);
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);
// General category Ll: narrower than the Lowercase property, which also holds for modifier
// letters, ordinal indicators and circled letters.
bool is_lowercase_letter(char32_t c);
// "A" to "Z", or a character with the Uppercase property from U+00C0 on: the capital test of
// the title-case and spelling stages.
inline bool is_capital_letter(char32_t c) {
    return is_ascii_upper(c) || (c >= 0xC0 && is_uppercase(c));
}

// Full default case mappings (one character may map to several).
void append_lower(std::string& out, char32_t cp);
void append_upper(std::string& out, char32_t cp);
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool is_ascii(std::string_view text);

bool equals_ascii_ci(std::string_view a, std::string_view b);
// True when `text` holds `lower_needle` (which must be ASCII lower case) ignoring ASCII case.
bool contains_ascii_ci(std::string_view text, std::string_view lower_needle);
// Byte offset of the next ASCII case-insensitive occurrence of `lower_needle` at or after
// `from`, or npos.
std::size_t find_ascii_ci(std::string_view text, std::string_view lower_needle,
                          std::size_t from = 0);
bool starts_with_ascii_ci(std::string_view text, std::size_t pos, std::string_view lower_needle);
bool ends_with_ascii_ci(std::string_view text, std::string_view lower_needle);

// Bytes of `text` from `pos` whose characters, each lower-cased with the full mapping, give
// exactly `lowered` (already lower-cased the same way); 0 when they do not. With
// `fold_final_sigma`, U+03C2 counts as U+03C3 on the text's side (the caller folds `lowered`).
std::size_t lowered_match_length(std::string_view text, std::size_t pos, std::string_view lowered,
                                 bool fold_final_sigma = false);
// The text lower-cased character by character (no context rules), optionally with final sigma
// folded to sigma.
std::string lower_each_char(std::string_view text, bool fold_final_sigma = false);

// White space is Unicode White_Space throughout.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
// The pieces between runs of white space; empty pieces are dropped.
std::vector<std::string_view> split_white_space(std::string_view text);
// The text with its leading and trailing characters that are not letters or digits removed.
std::string_view trim_to_alphanumeric(std::string_view text);
// Same, trimming only at the end.
std::string_view trim_to_alphanumeric_end(std::string_view text);
bool contains_alphanumeric(std::string_view text);
// Every character of the text is one of `allowed` (true for an empty text).
bool consists_of(std::string_view text, std::u32string_view allowed);
// Number of characters (scalar values).
std::size_t char_count(std::string_view text);
// The last `count` characters of the text; the whole text when shorter.
std::string_view last_chars(std::string_view text, std::size_t count);

}  // namespace mt::base::text
