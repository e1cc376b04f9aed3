/*
 * Makes UUID text from OpenSSL's random bytes, fetched singly or from a shared block, with one
 * function doing the layout for both.
 */
#include "services/history/uuid_v4.h"

#include <openssl/rand.h>

#include <algorithm>

namespace mt::services {

std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes) {
    // Only the top bits of bytes 6 and 8 are fixed: 0xFF becomes 0x4F and 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string new_uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
    return format_uuid_v4(bytes);
}

std::string UuidSource::next() {
    // A failed refill leaves `used_` at the end, so the next call tries again and does not hand
    // out spent bytes.
    if (used_ == kBlockUuids) {
        if (RAND_bytes(block_.data(), static_cast<int>(block_.size())) != 1) return {};
        used_ = 0;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(16 * used_++), bytes.size(), bytes.begin());
    return format_uuid_v4(bytes);
}

}  // namespace mt::services
