// The embedded edition term lists as shipped in this build, and the row reader.
#include "base/strict_json.h"
#include "services/database/term_ids.h"
#include "services/terms/batch_term_input.h"
#include "services/terms/edition_term_lists.h"
#include "base/text/unicode.h"

#include <gtest/gtest.h>

namespace mt::services::terms {
namespace {

TEST(BatchTermInput, ReadsObjectsAndArrays) {
    auto row = read_batch_term_input(nlohmann::json::parse(
        R"({"category": "legal", "use_in_prompt": true, "term": "voir dire", "x": 1,
            "alternatives": ["four dire"]})"));
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(row->term, "voir dire");
    EXPECT_EQ(row->alternatives, std::vector<std::string>{"four dire"});
    EXPECT_EQ(row->specialty, "general");
    row = read_batch_term_input(nlohmann::json::parse(R"(["MDD", [], "healthcare", false, "psychiatry"])"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->specialty, "psychiatry");
    EXPECT_FALSE(row->use_in_prompt);
}

TEST(BatchTermInput, RefusesMalformedRows) {
    const char* rows[] = {
        R"({"term": "a", "alternatives": [], "category": "legal", "use_in_prompt": 1})",
        R"({"term": "a", "alternatives": [], "category": "legal"})",
        R"({"term": "a", "alternatives": [3], "category": "legal", "use_in_prompt": true})",
        R"(["a", [], "legal"])",
        R"(["a", [], "legal", true, "general", 6])",
        R"("a")",
    };
    for (auto text : rows) EXPECT_FALSE(read_batch_term_input(nlohmann::json::parse(text))) << text;
}

TEST(EmbeddedTermLists, RefuseUnknownCategories) {
    for (auto name : {"Legal", "general", ""}) {
        auto terms = load_embedded_terms(name);
        ASSERT_FALSE(terms);
        EXPECT_EQ(terms.error(), std::string("Unknown preloaded dictionary category: ") + name);
    }
    EXPECT_TRUE(parse_retired_terms("general").empty());
}

// The stand-in lists of this build keep the promises the correction relies on.
TEST(EmbeddedTermLists, KeepTheirInvariants) {
    TextSet specialties;
    for (auto category : kEditionCategories) {
        auto terms = load_embedded_terms(category);
        ASSERT_TRUE(terms) << terms.error();
        ASSERT_FALSE(terms->empty()) << category;
        TextSet seen;
        for (const auto& term : *terms) {
            EXPECT_EQ(term.category, category) << term.term;
            EXPECT_EQ(term.id, stable_term_id(term.term, category));
            EXPECT_TRUE(seen.insert(base::text::to_lower(term.term)).second)
                << "repeated: " << term.term;
            EXPECT_EQ(edition_term_for_id(term.id), term.term);
            if (category == "healthcare") specialties.insert(term.specialty);
        }
        for (const auto& [id, retired] : parse_retired_terms(category)) {
            auto term = edition_term_for_id(id);
            ASSERT_TRUE(term) << "a retired term that is not in the " << category << " list";
            auto it = std::find_if(terms->begin(), terms->end(), [&](const auto& t) { return t.id == id; });
            for (const auto& alternative : it->alternatives) {
                EXPECT_FALSE(retired.contains(base::text::to_lower(alternative))) << alternative;
            }
        }
    }
    EXPECT_EQ(specialties.size(), 33u);
}

TEST(EmbeddedTermLists, CarryThePodiatryBoostTerms) {
    const char* podiatry[] = {"talar dome", "Beau's lines", "Kutler flap", "UCBL insert",
                              "collagenase santyl", "PEDIS classification"};
    auto terms = load_embedded_terms("healthcare");
    ASSERT_TRUE(terms);
    for (auto wanted : podiatry) {
        auto it = std::find_if(terms->begin(), terms->end(), [&](const auto& t) { return t.term == wanted; });
        ASSERT_NE(it, terms->end()) << wanted;
        EXPECT_EQ(it->specialty, "podiatry");
    }
    EXPECT_TRUE(is_retired_pair("zoloft", "sertraline"));
    EXPECT_FALSE(is_retired_pair("zoloft", "Sertraline"));
    EXPECT_TRUE(is_edition_term_word("habeas"));
    EXPECT_FALSE(is_edition_term_word("Habeas"));
}

}  // namespace
}  // namespace mt::services::terms

#include "base/strict_json.h"

namespace mt::services::terms {
namespace {

TEST(StrictJsonDocument, RefusesDuplicateKeysAndTrailingText) {
    EXPECT_TRUE(base::parse_strict_json(R"( [{"a": 1, "b": {"a": 2}}] )"));
    auto duplicate = base::parse_strict_json(R"([{"term": "a", "term": "b"}])");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), "Invalid JSON: the key \"term\" appears twice in one object.");
    EXPECT_FALSE(base::parse_strict_json("[1] x"));
    EXPECT_FALSE(base::parse_strict_json("[1,"));
}

}  // namespace
}  // namespace mt::services::terms
