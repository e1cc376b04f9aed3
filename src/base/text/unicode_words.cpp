#include "base/text/unicode_words.h"

#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace mt::services {

bool is_white_space(char32_t c) noexcept {
    // ASCII first: nearly every separator in dictated text is a blank or a line break.
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

char32_t next_char(std::string_view text, std::size_t& offset) noexcept {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto i = static_cast<int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    offset = static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::size_t count_words(std::string_view text) noexcept {
    std::size_t words = 0;
    for_each_word(text, [&](std::string_view) { ++words; });
    return words;
}

std::size_t count_chars(std::string_view text) noexcept {
    std::size_t chars = 0;
    for (std::size_t offset = 0; offset < text.size(); ++chars) next_char(text, offset);
    return chars;
}

bool is_valid_utf8(std::string_view text) noexcept {
    // ASCII runs, most of every stored text, are checked eight bytes at a time.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t ascii = 0;
    for (; ascii + 8 <= text.size(); ascii += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + ascii, sizeof word);
        if ((word & kHighBits) != 0) break;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (auto i = static_cast<int32_t>(ascii); i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string to_lower_unicode(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

}  // namespace mt::services
