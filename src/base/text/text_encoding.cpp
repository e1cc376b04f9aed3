/*
 * Converts whole buffers of UTF-16 and Windows-1252 bytes to UTF-8, and detects the encoding of a
 * complete file in memory. Detection judges a sample from the start, checks the full bytes as
 * UTF-8 only where the sample leaves the question open, then hands everything to a
 * TextStreamDecoder. That decoder calls back into the two converters here, so whole and piecewise
 * decoding share one set of rules.
 */
#include "base/text/text_encoding.h"

#include "base/text/text_stream_decoder.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace mt::base::text {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five the code page leaves undefined read as U+FFFD.
constexpr std::array<char32_t, 32> kWindows1252High{
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

void append_windows_1252(std::string_view bytes, std::string& out) {
    out.reserve(out.size() + bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else if (byte < 0xA0) {
            append_utf8(out, kWindows1252High[byte - 0x80]);
        } else {
            // From 0xA0 up the byte equals its code point: 0xE9 is U+00E9 and is written as C3 A9.
            append_utf8(out, byte);
        }
    }
}

std::string decode_utf16_text(std::string_view bytes, bool little_endian) {
    const std::size_t units = bytes.size() / 2;
    auto unit_at = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return little_endian ? char32_t(a | (b << 8)) : char32_t((a << 8) | b);
    };
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t unit = unit_at(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < units) {
                const char32_t next = unit_at(i + 1);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i steps
                    // over the low half.
                    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                    ++i;
                    continue;
                }
            }
            append_utf8(out, kReplacementCharacter);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(out, kReplacementCharacter);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

DecodedText detect_text_encoding(std::string_view bytes) {
    const auto head = bytes.substr(0, std::min(bytes.size(), kEncodingSampleBytes));
    // The && keeps the scan of all the bytes from running when a mark or the zero bytes have
    // already decided.
    const auto choice = choose_text_encoding(
        head, choice_needs_utf8_check(head) && is_valid_utf8(bytes));
    DecodedText decoded{{}, choice.name};
    TextStreamDecoder decoder(choice);
    decoder.decode(bytes, decoded.text);
    // Without this, a character cut off at the very end would stay in the decoder and be missing
    // from the text.
    decoder.finish(decoded.text);
    return decoded;
}

}  // namespace mt::base::text
