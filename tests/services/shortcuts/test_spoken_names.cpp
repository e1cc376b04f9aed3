#include "services/shortcuts/snippet_rules.h"
#include "services/shortcuts/spoken_names.h"
#include "base/text/lowercase_words.h"

#include <gtest/gtest.h>

#include "shortcut_test_support.h"

namespace mt::services::shortcuts {
namespace {

TEST(SpokenNames, NormalForms) {
    const std::pair<std::string, std::string> cases[] = {
        {"Sign-off", "sign off"},
        {"sign off", "sign off"},
        {"SIGN OFF!", "sign off"},
        {"insert sign off", "sign off"},
        {"  Insert  Sign-Off! ", "sign off"},
        {"insertion note", "insertion note"},
        {"Insert", ""},
        {"insert insert", ""},
        {"!!", ""},
        {"\u2014", ""},
        {"\u00DCberweisung", "\u00FCberweisung"},
        {"sign insert off", "sign insert off"},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma in its word
    };
    for (const auto& [name, normal] : cases) EXPECT_EQ(normalize_spoken_name(name), normal) << name;
    EXPECT_EQ(spoken_name_words("Dr. O'Neil 2nd"), (std::vector<std::string>{"dr", "o", "neil", "2nd"}));
    EXPECT_EQ(base::text::lowercase_words("  --  "), std::vector<std::string>{});
}

TEST(SpokenNames, CleaningKeepsCaseAndDropsLeadingInsertWords) {
    const std::pair<std::string, std::string> cases[] = {
        {"  Insert   sign    off ", "sign off"},
        {"Insert: insert sign off", "sign off"},
        {"insert, \u2014", ""},
        {"insertion note", "insertion note"},
        {"inserts", "inserts"},
        {"insert", ""},
        {"INSERT", ""},
        {"!!!", ""},
        {"Normal\tExam", "Normal Exam"},
        {"insert \"Quote\" me", "Quote\" me"},
    };
    for (const auto& [name, cleaned] : cases) EXPECT_EQ(clean_spoken_name(name), cleaned) << name;
}

TEST(SpokenNames, TriggerAndSpokenNameChecks) {
    EXPECT_TRUE(validate_trigger(" /so "));
    EXPECT_TRUE(validate_trigger(""));
    EXPECT_TRUE(validate_trigger("   "));
    EXPECT_EQ(validate_trigger("/so it").error(), kTriggerRefusal);
    EXPECT_EQ(validate_trigger("/so\u00A0it").error(), kTriggerRefusal);

    for (const char* accepted : {"", "  ", "(aside)", "[note]", "\"quoted\"", "'tis", "\u2018single", "\u201Cdouble",
                                 "2nd visit", "\u00DCberweisung", "\u0436\u0443\u0440"}) {
        EXPECT_TRUE(validate_spoken_name(accepted)) << accepted;
    }
    for (const char* refused : {"/soap", "- sign off", "#tag", "\u2019closing"}) {
        EXPECT_EQ(validate_spoken_name(refused).error(), kSpokenNameRefusal) << refused;
    }
}

TEST(SpokenNames, ReservingInOneBatch) {
    SpokenNameMap names;
    auto first = reserve_spoken_name(names, "/ne", "Normal exam");
    EXPECT_EQ(first.spoken_name, "Normal exam");
    EXPECT_FALSE(first.dropped);
    EXPECT_EQ(names.at("normal exam"), "/ne");
    auto other = reserve_spoken_name(names, "/other", "normal  EXAM");
    EXPECT_EQ(other.spoken_name, "");
    EXPECT_TRUE(other.dropped);
    auto again = reserve_spoken_name(names, "/ne", "insert normal exam");
    EXPECT_EQ(again.spoken_name, "normal exam");
    EXPECT_FALSE(again.dropped);
    auto empty = reserve_spoken_name(names, "/x", "insert");
    EXPECT_EQ(empty.spoken_name, "");
    EXPECT_FALSE(empty.dropped);
    EXPECT_EQ(names.size(), 1u);
}

TEST(SpokenNames, MapOfTheNamesInUse) {
    testing::ShortcutDatabase store;
    store.exec(
        "INSERT INTO expander_snippets (id, trigger, expansion, created_at, spoken_name, enabled) VALUES "
        "('1', '/a', 'A', 'now', 'Sign-Off', 0), ('2', '/b', 'B', 'now', '!!', 1), ('3', '/c', 'C', 'now', '', 1)");
    auto map = load_spoken_name_map(store.db());
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(*map, (SpokenNameMap{{"sign off", "/a"}}));
    EXPECT_EQ(spoken_names_in_use(store.db()).value(), std::vector<std::string>{"sign off"});
    store.exec("DROP TABLE expander_snippets");
    EXPECT_TRUE(spoken_names_in_use(store.db()).error().starts_with("Query error: "));
}

}  // namespace
}  // namespace mt::services::shortcuts
