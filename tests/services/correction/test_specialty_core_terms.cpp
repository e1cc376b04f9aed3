/*
 * Checks that the parser of the core-term JSON keeps just the usable parts of its input, and that
 * the embedded table and its word set give the expected counts and lookups. A last test covers
 * case folding in the drug-name lookup.
 */
#include "services/correction/specialty_core_terms.h"

#include <gtest/gtest.h>

#include <set>

#include "base/text/unicode.h"
#include "services/text/word_lists.h"
#include "correction_fixtures.h"

namespace mt::services::correction {
namespace {

TEST(SpecialtyCoreTerms, ReadsSpecialtyArraysOnly) {
    // "_about" is dropped despite its valid array while "x_" stays, so it is the leading
    // underscore that hides a key. The 3 is skipped without losing its neighbours.
    const auto table = parse_core_terms(R"({"_about": ["x"], "_x": [], "x_": ["y"], "cardiology": ["a", 3, "talus"],
                                            "dental": "caries", "ent": {"a": 1}})");
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("cardiology"), (std::vector<std::string>{"a", "talus"}));
    EXPECT_EQ(table.at("x_"), (std::vector<std::string>{"y"}));
    EXPECT_TRUE(parse_core_terms("{} x").empty());
    EXPECT_TRUE(parse_core_terms("[1]").empty());
}

TEST(SpecialtyCoreTerms, EmbeddedTableAndWordSet) {
    const auto& table = load_core_terms();
    EXPECT_EQ(table.size(), 32u);
    EXPECT_EQ(table.at("podiatry").front(), "talus");
    std::size_t terms = 0;
    for (const auto& [specialty, list] : table) {
        terms += list.size();
        // Made anew for each specialty: two specialties may share a term, but one may not repeat
        // it, even in other ASCII case.
        std::set<std::string> seen;
        for (const auto& term : list)
            EXPECT_TRUE(seen.insert(base::text::ascii_lower(term)).second)
                << specialty << ": " << term;
    }
    EXPECT_EQ(terms, 1803u);
    EXPECT_TRUE(is_core_term_word("fev"));
    // The lookup does not fold case, so callers must pass lower-case words.
    EXPECT_FALSE(is_core_term_word("FEV"));
    EXPECT_TRUE(is_core_term_word("a"));  // from "hemoglobin A1c"
    EXPECT_TRUE(is_core_term_word("lachman"));
}

TEST(DrugNames, LookupFoldsAsciiCase) {
    testing::expect_fixture_lists();
    EXPECT_TRUE(text::is_drug_name("Metformin"));
    EXPECT_FALSE(text::is_drug_name("heart"));
}

}  // namespace
}  // namespace mt::services::correction
