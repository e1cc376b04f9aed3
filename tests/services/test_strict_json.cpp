#include "services/strict_json.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(StrictJson, AcceptsWellFormedValuesAndKeepsKeyOrder) {
    auto value = parse_strict_json<nlohmann::ordered_json>(R"( {"b":1,"a":[{"x":1},{"x":2}]} )");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->dump(), R"({"b":1,"a":[{"x":1},{"x":2}]})");
}

TEST(StrictJson, RefusesBadInput) {
    struct Case {
        const char* text;
        const char* error_start;
    };
    const Case cases[] = {
        {R"({"a":1,"a":2})", "duplicate key \"a\""},
        {R"([{"k":1,"j":{"k":2,"k":3}}])", "duplicate key \"k\""},
        {R"({"a":1} {"b":2})", "malformed JSON"},
        {R"({"a":1,})", "malformed JSON"},
        {"", "malformed JSON"},
        {"\"\xff\"", "malformed JSON"},
    };
    for (const auto& c : cases) {
        auto value = parse_strict_json(c.text);
        ASSERT_FALSE(value.has_value()) << c.text;
        EXPECT_EQ(value.error(), c.error_start) << c.text;
    }
}

TEST(StrictJson, SameKeyInSiblingObjectsIsAllowed) {
    EXPECT_TRUE(parse_strict_json(R"([{"k":1},{"k":2}])").has_value());
}

}  // namespace
}  // namespace mt::services
