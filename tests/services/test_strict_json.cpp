#include "base/strict_json.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using namespace std::string_literals;

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string nested_objects(std::size_t depth) {
    std::string text;
    text.reserve(depth * 6 + 2);
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "0";
    text.append(depth, '}');
    return text;
}

// `count` values in all: the array and its count - 1 zeros.
std::string array_of_values(std::size_t count) {
    std::string text = "[";
    text.reserve(count * 2 + 1);
    for (std::size_t i = 1; i < count; ++i) text += i == 1 ? "0" : ",0";
    text += "]";
    return text;
}

TEST(StrictJson, AcceptsWellFormedValuesAndKeepsKeyOrder) {
    auto value =
        base::parse_strict_json<nlohmann::ordered_json>(R"( {"b":1,"a":[{"x":1},{"x":2}]} )");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->dump(), R"({"b":1,"a":[{"x":1},{"x":2}]})");
}

TEST(StrictJson, RefusesBadInputWithTheReasonAndItsPlace) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"a":1,"a":2})", R"(Invalid JSON: the key "a" appears twice in one object.)"},
        {R"([{"k":1,"j":{"k":2,"k":3}}])",
         R"(Invalid JSON: the key "k" appears twice in one object.)"},
        {R"({"a":1} {"b":2})",
         "Invalid JSON at line 1, column 9: syntax error while parsing value - unexpected '{'; "
         "expected end of input."},
        {R"({"a":1,})",
         "Invalid JSON at line 1, column 8: syntax error while parsing object key - unexpected "
         "'}'; expected string literal."},
        {"", "Invalid JSON at line 1, column 1: syntax error while parsing value - unexpected end "
             "of input; expected '[', '{', or a literal."},
        // What the reader last read is outside text (here not even UTF-8): it is left out.
        {"\"\xff\"",
         "Invalid JSON at line 1, column 2: syntax error while parsing value - invalid string: "
         "ill-formed UTF-8 byte."},
        // Columns count characters, lines start after each line feed.
        {"{\"é\":\n  tru}",
         "Invalid JSON at line 2, column 6: syntax error while parsing value - invalid literal."},
        // A NUL byte ended nlohmann's reading early, so these were accepted before.
        {"{}\0garbage"s,
         "Invalid JSON at line 1, column 3: unexpected NUL byte; expected end of input."},
        {"{\"limit\":1}\0{\"limit\":1,\"limit\":2"s,
         "Invalid JSON at line 1, column 12: unexpected NUL byte; expected end of input."},
        {"[1,\0]"s,
         "Invalid JSON at line 1, column 4: syntax error while parsing value - unexpected NUL "
         "byte; expected '[', '{', or a literal."},
        {"[\"a\0\"]"s,
         "Invalid JSON at line 1, column 4: syntax error while parsing value - invalid string: "
         "control character U+0000 (NUL) must be escaped to \\u0000."},
    };
    for (const auto& c : cases) {
        auto value = base::parse_strict_json(c.text);
        ASSERT_FALSE(value.has_value()) << c.text;
        EXPECT_EQ(value.error(), c.error) << c.text;
    }
}

TEST(StrictJson, SameKeyInSiblingObjectsIsAllowed) {
    EXPECT_TRUE(base::parse_strict_json(R"([{"k":1},{"k":2}])").has_value());
}

TEST(StrictJson, FindsARepeatedKeyInALargeObject) {
    std::string text = "{";
    for (int i = 0; i < 200; ++i) text += "\"k" + std::to_string(i) + "\":0,";
    EXPECT_TRUE(base::parse_strict_json(text + "\"last\":0}").has_value());
    auto repeated = base::read_strict_json(text + "\"k150\":1}");
    ASSERT_FALSE(repeated.has_value());
    EXPECT_EQ(repeated.error().fault, base::StrictJsonFault::DuplicateKey);
    EXPECT_EQ(repeated.error().detail, "k150");
}

TEST(StrictJson, NestingIsBoundedForArraysAndObjects) {
    const std::string too_deep =
        "Invalid JSON: values nested deeper than 256 levels are not accepted.";
    for (const auto& make : {nested_arrays, nested_objects}) {
        EXPECT_TRUE(base::parse_strict_json(make(base::kMaxJsonDepth)).has_value());
        auto deeper = base::parse_strict_json(make(base::kMaxJsonDepth + 1));
        ASSERT_FALSE(deeper.has_value());
        EXPECT_EQ(deeper.error(), too_deep);
        // Before the bound, a copy of a value this deep overflowed the stack of the thread.
        auto far_deeper = base::parse_strict_json(make(1'000'000));
        ASSERT_FALSE(far_deeper.has_value());
        EXPECT_EQ(far_deeper.error(), too_deep);
    }
}

TEST(StrictJson, TheNumberOfValuesIsBounded) {
    auto at_bound = base::parse_strict_json(array_of_values(base::kMaxJsonValues));
    ASSERT_TRUE(at_bound.has_value()) << at_bound.error();
    EXPECT_EQ(at_bound->size(), base::kMaxJsonValues - 1);
    auto beyond = base::parse_strict_json(array_of_values(base::kMaxJsonValues + 1));
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error(), "Invalid JSON: more than 4000000 values are not accepted.");
}

}  // namespace
}  // namespace mt::services
