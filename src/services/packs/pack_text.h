#pragma once
// The text words of the pack rules: collapsed white space, control characters, the key that
// items are compared by, and cuts counted in characters (Unicode scalar values).

#include <cstddef>
#include <string>
#include <string_view>

namespace mt::services::packs {

// Split at runs of Unicode white space, joined with single spaces (so also trimmed).
std::string collapse_white_space(std::string_view text);

// Unicode white space removed at both ends.
std::string_view trim_text(std::string_view text);

// General category Cc: U+0000-U+001F and U+007F-U+009F.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// True when the text holds a control character other than those in `allowed`.
bool has_control_character(std::string_view text, std::u32string_view allowed = {});

// The full Unicode lower-case mapping of the whole text, the form items are compared by.
std::string text_key(std::string_view text);

// The first `count` characters of the text; the whole text when it has fewer.
std::string_view first_chars(std::string_view text, std::size_t count);

// Number of characters.
std::size_t char_length(std::string_view text);

}  // namespace mt::services::packs
