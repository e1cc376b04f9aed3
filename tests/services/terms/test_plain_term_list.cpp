// The term list reader without a JSON tree: on the plain shape it reads what the strict reader
// and read_batch_term_input read; on anything else it leaves the text to them.
#include "base/strict_json.h"
#include "services/terms/plain_term_list.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::services::terms {
namespace {

// The rows the plain reader hands over; none when it gives the text up.
std::optional<std::vector<BatchTermInput>> read_plain_term_list(std::string_view text) {
    std::vector<BatchTermInput> rows;
    if (!terms::read_plain_term_list(text, [&](BatchTermInput&& row) { rows.push_back(std::move(row)); })) {
        return std::nullopt;
    }
    return rows;
}

std::vector<BatchTermInput> strictly_read(std::string_view text) {
    auto json = base::parse_strict_json(text);
    EXPECT_TRUE(json && json->is_array()) << text;
    std::vector<BatchTermInput> rows;
    if (!json || !json->is_array()) return rows;
    for (const auto& value : *json) {
        auto row = read_batch_term_input(value);
        EXPECT_TRUE(row) << text;
        if (row) rows.push_back(std::move(*row));
    }
    return rows;
}

void expect_same(const std::vector<BatchTermInput>& actual,
                 const std::vector<BatchTermInput>& expected, std::string_view text) {
    ASSERT_EQ(actual.size(), expected.size()) << text;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].term, expected[i].term) << text;
        EXPECT_EQ(actual[i].alternatives, expected[i].alternatives) << text;
        EXPECT_EQ(actual[i].category, expected[i].category) << text;
        EXPECT_EQ(actual[i].use_in_prompt, expected[i].use_in_prompt) << text;
        EXPECT_EQ(actual[i].specialty, expected[i].specialty) << text;
    }
}

TEST(PlainTermList, ReadsThePlainShapeAsTheStrictReaderDoes) {
    const std::string_view texts[] = {
        "[]",
        " [ ] ",
        R"([{"term":"a","alternatives":[],"category":"legal","use_in_prompt":true}])",
        R"([
  {"specialty": "cardio", "use_in_prompt": false, "category": "healthcare",
   "alternatives": ["x \"y\"", "caf\u00e9", "\ud83d\ude00"], "term": "tab\there"},
  {"term": "b", "alternatives": ["one"], "category": "healthcare", "use_in_prompt": true,
   "specialty": ""}
])",
        "[\r\n\t{\"te\\u0072m\":\"\\/\\b\\f\\n\\r\\u0000\\u00e9\\u20ac\\uD83D\\uDE00\",\r\n"
        "\"alternatives\":[ ],\"category\":\"\xE2\x82\xAC\",\"use_in_prompt\":false}]",
    };
    for (const auto text : texts) {
        const auto rows = read_plain_term_list(text);
        ASSERT_TRUE(rows.has_value()) << text;
        expect_same(*rows, strictly_read(text), text);
    }
}

TEST(PlainTermList, LeavesEveryOtherTextToTheStrictReader) {
    const std::string_view texts[] = {
        // shapes the strict reader accepts
        R"([["a",[],"legal",true]])",
        R"([{"term":"a","alternatives":[],"category":"legal","use_in_prompt":true,"note":1}])",
        // faults it names
        R"({"term":"a"})",
        R"([{"term":"a","term":"b","alternatives":[],"category":"legal","use_in_prompt":true}])",
        R"([{"term":"a","alternatives":[],"category":"legal"}])",
        R"([{"term":"a","alternatives":[1],"category":"legal","use_in_prompt":true}])",
        R"([{"term":"a","alternatives":"x","category":"legal","use_in_prompt":true}])",
        R"([{"term":"a","alternatives":[],"category":"legal","use_in_prompt":1}])",
        R"([{"term":null,"alternatives":[],"category":"legal","use_in_prompt":true}])",
        R"([{"term":"a","alternatives":[[]],"category":"legal","use_in_prompt":true}])",
        R"([{"term":"a","alternatives":[],"category":"legal","use_in_prompt":true}] x)",
        R"([{"term":"a","alternatives":[],"category":"legal","use_in_prompt":true})",
        "[{\"term\":\"a\xFF\",\"alternatives\":[],\"category\":\"legal\",\"use_in_prompt\":true}]",
        std::string_view("[]\0", 3),
        // strings JSON does not allow, and a list behind a byte-order mark
        R"([{"term":"\udc00","alternatives":[],"category":"legal","use_in_prompt":true}])",
        R"([{"term":"\ud83d x","alternatives":[],"category":"legal","use_in_prompt":true}])",
        R"([{"term":"\ud83d\u0041","alternatives":[],"category":"legal","use_in_prompt":true}])",
        R"([{"term":"\u12","alternatives":[],"category":"legal","use_in_prompt":true}])",
        R"([{"term":"\x","alternatives":[],"category":"legal","use_in_prompt":true}])",
        "[{\"term\":\"a\tb\",\"alternatives\":[],\"category\":\"legal\",\"use_in_prompt\":true}]",
        "[{\"term\":\"\xED\xA0\x80\",\"alternatives\":[],\"category\":\"legal\",\"use_in_prompt\":true}]",
        "[{\"term\":\"\xC0\xAF\",\"alternatives\":[],\"category\":\"legal\",\"use_in_prompt\":true}]",
        R"([{"term":"a","alternatives":[],"category":"legal","use_in_prompt":truex}])",
        R"([{"term":"a","alternatives":[],"category":"legal","use_in_prompt":tru}])",
        R"([{}])",
        R"([{"term":"a","alternatives":[],"category":"legal","use_in_prompt":true},])",
        "\xEF\xBB\xBF[]",
        "",
    };
    for (const auto text : texts) EXPECT_FALSE(read_plain_term_list(text).has_value()) << text;
}

// Lists written by a JSON writer from rows whose texts need every kind of escape and carry other
// scripts: compact, indented and all-ASCII (escapes for every non-ASCII character, surrogate
// pairs beyond the first plane).
TEST(PlainTermList, ReadsWrittenListsAsTheStrictReaderDoes) {
    const std::vector<std::string> texts = {
        "plain", "quote \" in", "back\\slash", "slash /", "tab\tline\ncr\r", "ctl \x01\x1F\x7F",
        "caf\xC3\xA9", "\xE2\x82\xAC", "emoji \xF0\x9F\x98\x80", "", "\xEF\xBF\xBD",
    };
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < 200; ++i) {
        nlohmann::json row = {{"term", texts[i % texts.size()] + std::to_string(i)},
                              {"alternatives", nlohmann::json::array()},
                              {"category", texts[(i / 3) % texts.size()]},
                              {"use_in_prompt", i % 2 == 0}};
        for (std::size_t a = 0; a < i % 5; ++a) row["alternatives"].push_back(texts[(i + a) % texts.size()]);
        if (i % 4 != 0) row["specialty"] = texts[(i / 5) % texts.size()];
        list.push_back(std::move(row));
    }
    for (const auto& text : {list.dump(), list.dump(2), list.dump(1, '\t', /*ensure_ascii=*/true)}) {
        const auto rows = read_plain_term_list(text);
        ASSERT_TRUE(rows.has_value()) << text.substr(0, 200);
        expect_same(*rows, strictly_read(text), text.substr(0, 200));
    }
}

}  // namespace
}  // namespace mt::services::terms
