/*
 * Pins the exact ids that stable_term_id and legacy_term_id produce and the strings that
 * is_edition_term_id accepts. Dictionary rows are stored under these ids, so a changed result
 * would no longer match rows written earlier.
 */
#include "services/database/term_ids.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(TermIds, GoldenVectors) {
    // Both functions give the same shape, category, hyphen and 16 hex digits, so the shape alone
    // cannot tell an old id from a stable one.
    EXPECT_EQ(stable_term_id("abc", "legal"), "legal-ee152c7ba2f81915");
    EXPECT_EQ(legacy_term_id("abc", "legal"), "legal-aba02b8904a012ed");
    // Zero padding and the length rule: category length + 17.
    for (const char* term : {"", "a", "é", "long term with several words"}) {
        EXPECT_EQ(stable_term_id(term, "healthcare").size(), 10u + 17u) << term;
        EXPECT_EQ(legacy_term_id(term, "finance").size(), 7u + 17u) << term;
    }
    // The separator keeps term and category apart.
    EXPECT_NE(stable_term_id("ab", "clegal"), stable_term_id("abc", "legal"));
    // Streams longer than one 8-byte block go through the compression rounds.
    EXPECT_NE(legacy_term_id("abcdefghijklmnop", "legal"),
              legacy_term_id("abcdefghijklmnoq", "legal"));
}

TEST(TermIds, EditionIdFormOnly) {
    struct Case {
        const char* id;
        const char* edition;
        bool edition_id;
    };
    // The hex digits may be in either case, but the edition prefix must match exactly, so "Legal-"
    // is refused.
    const Case cases[] = {
        {"legal-ee152c7ba2f81915", "legal", true},
        {"legal-EE152C7BA2F81915", "legal", true},
        {"legal-0000000000000000", "legal", true},
        {"legal-ee152c7ba2f8191", "legal", false},    // 15 digits
        {"legal-ee152c7ba2f819150", "legal", false},  // 17 digits
        {"legal-ee152c7ba2f8191g", "legal", false},
        {"legal_ee152c7ba2f81915", "legal", false},
        {"finance-ee152c7ba2f81915", "legal", false},
        {"Legal-ee152c7ba2f81915", "legal", false},
        {"learned-ee152c7ba2f8191", "legal", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_edition_term_id(c.id, c.edition), c.edition_id) << c.id;
    }
}

}  // namespace
}  // namespace mt::services
