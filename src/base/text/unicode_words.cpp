#include "base/text/unicode_words.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace mt::base::text {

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

std::string to_lower_unicode(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

}  // namespace mt::base::text
