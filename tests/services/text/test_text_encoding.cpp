#include "base/text/text_encoding.h"

#include <gtest/gtest.h>

namespace mt::services::text {
namespace {

std::string utf16le(std::u16string_view units) {
    std::string out;
    for (const char16_t u : units) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    return out;
}

std::string utf16be(std::u16string_view units) {
    std::string out;
    for (const char16_t u : units) {
        out.push_back(char(u >> 8));
        out.push_back(char(u & 0xFF));
    }
    return out;
}

TEST(DecodeUtf16Text, PairsLoneSurrogatesAndOddBytes) {
    EXPECT_EQ(base::text::decode_utf16_text(utf16le(u"\xD83D\xDE00"), true), "\xF0\x9F\x98\x80");
    EXPECT_EQ(base::text::decode_utf16_text(utf16be(u"\xD83D\x0041"), false),
              "\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(base::text::decode_utf16_text(utf16le(u"\xDC00x"), true), "\xEF\xBF\xBDx");
    EXPECT_EQ(base::text::decode_utf16_text(utf16le(u"a\xD83D"), true), "a\xEF\xBF\xBD");
    EXPECT_EQ(base::text::decode_utf16_text(utf16le(u"ab") + "c", true), "ab");
}

TEST(DetectTextEncoding, Table) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
        std::string_view encoding;
    };
    const Case cases[] = {
        {"UTF-8 mark",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "caf\xC3\xA9", base::text::kEncodingUtf8},
        {"UTF-8 mark, bad sequence",
         "\xEF\xBB\xBF"
         "a\xE9",
         "a\xEF\xBF\xBD", base::text::kEncodingUtf8},
        {"UTF-16 LE mark", "\xFF\xFE" + utf16le(u"hi"), "hi", base::text::kEncodingUtf16},
        {"UTF-16 BE mark", "\xFE\xFF" + utf16be(u"hi"), "hi", base::text::kEncodingUtf16},
        {"UTF-16 LE by zeros", utf16le(u"term one\nterm two"), "term one\nterm two",
         base::text::kEncodingUtf16},
        {"UTF-16 BE by zeros", utf16be(u"term one\nterm two"), "term one\nterm two",
         base::text::kEncodingUtf16},
        {"plain ASCII", "plain", "plain", base::text::kEncodingUtf8},
        {"valid UTF-8", "na\xC3\xAFve", "na\xC3\xAFve", base::text::kEncodingUtf8},
        {"Windows-1252", "caf\xE9 \x80 \x81", "caf\xC3\xA9 \xE2\x82\xAC \xEF\xBF\xBD",
         base::text::kEncodingWindowsLatin},
        {"zeros on both sides", std::string("a\0\0b\0\0c\0\0", 9),
         std::string("a\0\0b\0\0c\0\0", 9), base::text::kEncodingUtf8},
    };
    for (const auto& c : cases) {
        const base::text::DecodedText decoded = base::text::detect_text_encoding(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << c.what;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.what;
    }
}

}  // namespace
}  // namespace mt::services::text
