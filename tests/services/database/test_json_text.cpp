// JSON strings written in runs between escapes, against the JSON library's own writing: every byte
// that needs an escape at every place in the eight-byte words the writer checks at once, beside
// text in other scripts.
#include "base/json_text.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::services {
namespace {

std::string written(const std::string& text) {
    std::string out;
    base::append_json_string(out, text);
    return out;
}

TEST(JsonText, EveryEscapeIsWrittenWhereverItStandsInARun) {
    std::string escaped = "\"\\";
    for (int c = 0; c < 0x20; ++c) escaped += static_cast<char>(c);
    const std::string runs[] = {"abcdefghijklmnopqrstuvwx", "caf\xC3\xA9 \xF0\x9F\x98\x80 na\xC3\xAFve "};
    for (const auto& run : runs) {
        for (std::size_t at = 0; at <= run.size(); ++at) {
            // Not inside a character of another script.
            if (at < run.size() && (static_cast<unsigned char>(run[at]) & 0xC0) == 0x80) continue;
            for (char c : escaped) {
                std::string text = run;
                text.insert(at, 1, c);
                const std::string expected = nlohmann::json(text).dump();
                EXPECT_EQ(written(text), expected) << "byte " << int(c) << " at " << at;
                std::string valid;
                base::append_valid_json_string(valid, text);
                EXPECT_EQ(valid, expected) << "byte " << int(c) << " at " << at;
            }
        }
        EXPECT_EQ(written(run), nlohmann::json(run).dump());
    }
    // Bytes from 0x80 up and the printable ones around the escaped ones are never escaped.
    EXPECT_EQ(written("!#[]~\x7F/ \xC2\x80\xDF\xBF"), "\"!#[]~\x7F/ \xC2\x80\xDF\xBF\"");
}

TEST(JsonText, AStoredListIsWrittenAsTheListWriterWritesIt) {
    const std::string stored[] = {"[]", "[\"a\",\"b c\"]", "[ \"spaced\" ]", "[\"x\\\"y\"]",
                                  "[\"\\u0041\"]", "not a list", "[1]", "", "{\"a\":1}"};
    for (const auto& text : stored) {
        std::string out;
        base::append_stored_string_list(out, text);
        EXPECT_EQ(out, base::string_list_json(base::parse_string_list_or_empty(text))) << text;
    }
}

}  // namespace
}  // namespace mt::services
