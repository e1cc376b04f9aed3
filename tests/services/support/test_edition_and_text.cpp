/*
 * Checks the mapping of a product name to an edition and the cutting and validating of UTF-8. Cuts
 * fall between characters, whether the limit counts characters or bytes. The validator keeps state
 * between calls, so input may arrive in pieces.
 */
#include "base/text/utf8_text.h"
#include "services/support/edition_label.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(EditionLabel, ComesFromTheWordAfterTheProductName) {
    // The product name must match in case, the edition word need not; spaces and dashes between
    // them are skipped. A word that is no edition, such as `Test`, gives `general`.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Marrowtindle Healthcare", "healthcare"},
        {"Marrowtindle - Legal", "legal"},
        {"Marrowtindle Finance Test (beta)", "finance"},
        {"Marrowtindle Healthcare Test (internal)", "healthcare"},
        {"Marrowtindle Test (internal)", "general"},
        {"  Marrowtindle   Insurance  ", "insurance"},
        {"marrowtindle legal", "general"},
        {"Marrowtindle", "general"},
        {"Other Name", "general"},
        {"", "general"},
        {"Marrowtindle --  General", "general"},
        {"Marrowtindle FINANCE", "finance"},
    };
    for (const auto& [name, edition] : cases) {
        EXPECT_EQ(edition_from_product_name(name), edition) << '"' << name << '"';
    }
}

TEST(UnicodeText, CutsOnCharacterBoundaries) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a, é, an emoji, z
    EXPECT_EQ(base::truncate_chars(text, 0), "");
    EXPECT_EQ(base::truncate_chars(text, 2), "a\xC3\xA9");
    EXPECT_EQ(base::truncate_chars(text, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(base::truncate_chars(text, 10), text);
    // The characters take 1, 2, 4 and 1 bytes. A limit of 2 would split é, so just `a` is left;
    // the emoji needs a limit of 7.
    EXPECT_EQ(base::truncate_bytes(text, 2), "a");
    EXPECT_EQ(base::truncate_bytes(text, 6), "a\xC3\xA9");
    EXPECT_EQ(base::truncate_bytes(text, 7), "a\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(UnicodeText, ValidatesUtf8FedInPieces) {
    const std::pair<std::string_view, bool> cases[] = {
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},
        {"\x80", false},
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
    };
    for (const auto& [text, valid] : cases) {
        base::Utf8Validator validator;
        validator.feed(text);
        EXPECT_EQ(validator.complete(), valid);
    }
    base::Utf8Validator split;
    split.feed("a\xF0\x9F");
    // Asking for completeness midway does not end the validation: the two missing bytes still
    // finish the emoji.
    EXPECT_FALSE(split.complete());
    split.feed("\x98\x80");
    EXPECT_TRUE(split.complete());
}

}  // namespace
}  // namespace mt::services
