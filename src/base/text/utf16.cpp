#include "base/text/utf16.h"

#include "base/text/unicode.h"

namespace mt::base::text::utf16 {
namespace {

// The length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::u16string to_utf16(std::string_view text) {
    std::string repaired;
    std::string_view in = text;
    if (!text::is_valid_utf8(text)) {
        repaired = text::to_valid_utf8(text);
        in = repaired;
    }
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const auto lead = static_cast<unsigned char>(in[i]);
        const std::size_t n = sequence_length(lead);
        char32_t cp = n == 1 ? lead : (lead & (0x7F >> n));
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string from_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        text::append_utf8(out, cp);
    }
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        i += std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    }
    return count;
}

std::string_view drop_chars(std::string_view text, std::size_t chars) {
    std::size_t i = 0;
    for (; i < text.size() && chars > 0; --chars) {
        i += std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    }
    return text.substr(i);
}

std::string_view last_chars(std::string_view text, std::size_t chars) {
    const std::size_t total = char_count(text);
    return total <= chars ? text : drop_chars(text, total - chars);
}

}  // namespace mt::base::text::utf16
