#pragma once
// Turning the bytes of an imported text file into UTF-8 text: UTF-16 in either byte order, and
// the detection that picks UTF-8, UTF-16 or Windows-1252 from a byte-order mark, the share of
// zero bytes, or whether the bytes are valid UTF-8. Every byte sequence yields some text.

#include <string>
#include <string_view>

namespace mt::base::text {

inline constexpr std::string_view kEncodingUtf8 = "UTF-8";
inline constexpr std::string_view kEncodingUtf16 = "UTF-16";
inline constexpr std::string_view kEncodingWindowsLatin = "Windows Latin";

// 16-bit units in the given order; a final odd byte is ignored, an unpaired surrogate becomes
// U+FFFD (a high surrogate followed by a non-low unit gives U+FFFD, then that unit). The caller
// removes any byte-order mark first.
std::string decode_utf16_text(std::string_view bytes, bool little_endian);

// Appends the UTF-8 text of Windows-1252 bytes.
void append_windows_1252(std::string_view bytes, std::string& out);

struct DecodedText {
    std::string text;
    std::string_view encoding;  // one of the three names above
};

DecodedText detect_text_encoding(std::string_view bytes);

}  // namespace mt::base::text
