/*
 * Converts UTF-8 to terminated UTF-16 and copies it out, with sizes reported in bytes while the
 * buffer's capacity counts units.
 */
#include "platform/registry_values.h"

#include "base/text/unicode.h"

#include <algorithm>

namespace mt::platform {

std::u16string registry_string_data(std::string_view text) {
    std::u16string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = base::text::decode_at(text, pos);
        pos += decoded.size;
        if (decoded.cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, which splits into 0xD83D and 0xDE00.
            const char32_t v = decoded.cp - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(decoded.cp);
        }
    }
    out += u'\0';
    return out;
}

RegistryRead copy_registry_string(const std::u16string& data, char16_t* buffer,
                                  std::size_t capacity) {
    const std::size_t bytes = data.size() * sizeof(char16_t);
    // The terminator counts too: "ab" is 3 units, so a capacity of 2 copies nothing and answers 6
    // bytes.
    if (data.size() > capacity) return {RegistryReadStatus::MoreData, bytes};
    std::copy(data.begin(), data.end(), buffer);
    return {RegistryReadStatus::Ok, bytes};
}

}  // namespace mt::platform
