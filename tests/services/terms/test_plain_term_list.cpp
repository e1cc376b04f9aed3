// The term list reader without a JSON tree: on the plain shape it reads what the strict reader
// and read_batch_term_input read; on anything else it leaves the text to them.
#include "base/strict_json.h"
#include "services/terms/plain_term_list.h"

#include <gtest/gtest.h>

namespace mt::services::terms {
namespace {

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
        "",
    };
    for (const auto text : texts) EXPECT_FALSE(read_plain_term_list(text).has_value()) << text;
}

}  // namespace
}  // namespace mt::services::terms
