#pragma once
// UTF-8 and UTF-16 for text that crosses into other applications, which count in UTF-16 units.
// Bad input (invalid UTF-8, unpaired surrogates) becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace mt::base::text::utf16 {

std::u16string to_utf16(std::string_view text);
std::string from_utf16(std::u16string_view units);
// Unicode scalar values of valid UTF-8 (a bad byte counts as one).
std::size_t char_count(std::string_view text);
// The text after its first `chars` characters.
std::string_view drop_chars(std::string_view text, std::size_t chars);
// The last `chars` characters.
std::string_view last_chars(std::string_view text, std::size_t chars);

}  // namespace mt::base::text::utf16
