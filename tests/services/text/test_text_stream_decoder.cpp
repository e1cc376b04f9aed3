// Text decoded piece by piece is the text decoded whole, wherever the pieces are cut: inside a
// UTF-8 sequence, between the two bytes of a UTF-16 unit, between a surrogate pair's halves, in
// the byte-order mark.
#include "base/text/text_encoding.h"
#include "base/text/text_stream_decoder.h"
#include "base/text/unicode.h"

#include <gtest/gtest.h>

namespace mt::services::text {
namespace {

std::string utf16(std::u16string_view units, bool little_endian) {
    std::string out;
    for (const char16_t u : units) {
        const char low = char(u & 0xFF);
        const char high = char(u >> 8);
        out.push_back(little_endian ? low : high);
        out.push_back(little_endian ? high : low);
    }
    return out;
}

// `bytes` cut into pieces of `size` bytes (the last one shorter).
std::string decoded_in_pieces(std::string_view bytes, std::size_t size) {
    const auto head = bytes.substr(0, std::min(bytes.size(), base::text::kEncodingSampleBytes));
    base::text::Utf8Check check;
    for (std::size_t at = 0; at < bytes.size(); at += size) check.add(bytes.substr(at, size));
    EXPECT_EQ(check.valid(), base::text::is_valid_utf8(bytes)) << "pieces of " << size;
    base::text::TextStreamDecoder decoder(base::text::choose_text_encoding(head, check.valid()));
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += size) decoder.decode(bytes.substr(at, size), out);
    decoder.finish(out);
    return out;
}

TEST(TextStreamDecoder, PiecesGiveTheWholeTextInEveryEncoding) {
    const std::u16string units = u"caf\u00E9 \xD83D\xDE00 \xD83D x \xDC00 end\n";
    const std::vector<std::pair<const char*, std::string>> files = {
        {"UTF-8", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC end\n"},
        {"UTF-8 with a mark and ill-formed bytes",
         "\xEF\xBB\xBF" "a\xE2\x82" "b\xF0\x9F\x98\xC3\xA9\xFF\xE0\x80 c\xE2"},
        {"Windows-1252", "caf\xE9 \x80 \x93 \x81 end\n"},
        {"UTF-16 LE with its mark", "\xFF\xFE" + utf16(units, true) + "z"},
        {"UTF-16 BE with its mark", "\xFE\xFF" + utf16(units, false)},
        {"UTF-16 LE by its zero bytes", utf16(u"plain words, then \xD83D\xDE00", true)},
    };
    for (const auto& [what, bytes] : files) {
        const auto whole = base::text::detect_text_encoding(bytes).text;
        for (std::size_t size = 1; size <= bytes.size(); ++size) {
            EXPECT_EQ(decoded_in_pieces(bytes, size), whole) << what << ", pieces of " << size;
        }
    }
}

}  // namespace
}  // namespace mt::services::text
