#include "base/text/utf8_text.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace mt::base {

std::string_view truncate_chars(std::string_view text, std::size_t count) noexcept {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto size = static_cast<std::int64_t>(text.size());
    std::int64_t offset = 0;
    for (std::size_t seen = 0; seen < count && offset < size; ++seen) {
        U8_FWD_1(bytes, offset, size);
    }
    return text.substr(0, static_cast<std::size_t>(offset));
}

std::string_view truncate_bytes(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void Utf8Validator::feed(std::string_view bytes) noexcept {
    for (const char ch : bytes) {
        if (!valid_) return;
        const auto b = static_cast<unsigned char>(ch);
        if (pending_ > 0) {
            if (b < low_ || b > high_) {
                valid_ = false;
                return;
            }
            low_ = 0x80;
            high_ = 0xBF;
            --pending_;
            continue;
        }
        // Lead byte: the bounds of the first continuation byte exclude overlong forms,
        // surrogates and code points beyond U+10FFFF.
        if (b < 0x80) continue;
        if (b >= 0xC2 && b <= 0xDF) {
            pending_ = 1;
        } else if (b == 0xE0) {
            pending_ = 2;
            low_ = 0xA0;
        } else if (b == 0xED) {
            pending_ = 2;
            high_ = 0x9F;
        } else if (b >= 0xE1 && b <= 0xEF) {
            pending_ = 2;
        } else if (b == 0xF0) {
            pending_ = 3;
            low_ = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            pending_ = 3;
        } else if (b == 0xF4) {
            pending_ = 3;
            high_ = 0x8F;
        } else {
            valid_ = false;
        }
    }
}

}  // namespace mt::base
