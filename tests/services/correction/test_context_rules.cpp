#include "services/correction/context_rules.h"

#include <gtest/gtest.h>

#include "services/correction/context_rule_list.h"
#include "services/correction/healthcare_context_rules.h"
#include "base/text/unicode.h"

namespace mt::services::correction {
namespace {

struct RuleCase {
    const char* edition;  // nullptr: no edition
    const char* input;
    const char* expected;
};

void expect_rules(std::initializer_list<RuleCase> cases) {
    for (const auto& c : cases) {
        const auto edition = c.edition ? std::optional<std::string_view>(c.edition) : std::nullopt;
        EXPECT_EQ(apply_context_rules(c.input, edition), c.expected)
            << (c.edition ? c.edition : "(none)") << ": " << c.input;
    }
}

TEST(ContextRules, PleaseBeforeARequest) {
    expect_rules({
        {nullptr, "pleas call me", "please call me"},
        {"finance", "Thank you. Pleas send it", "Thank you. Please send it"},
        {nullptr, "new line pleas review", "new line please review"},
        {nullptr, "PLEAS CALL", "Please CALL"},
        {nullptr, "you pleas call", "you pleas call"},
        {nullptr, "pleas  call", "please  call"},
        {nullptr, "pleas\tcall", "pleas\tcall"},
        {nullptr, "(pleas call", "(pleas call"},
        {nullptr, "I enter my pleas", "I enter my pleas"},
        {"", "pleas call", "please call"},
    });
}

TEST(ContextRules, EditionNamesAreExact) {
    expect_rules({
        {"Legal", "trial council", "trial council"},
        {"LEGAL", "trial council", "trial council"},
        {"", "jury waver", "jury waver"},
        {"finance", "jury waver", "jury waver"},
        {"insurance", "lien waver", "lien waiver"},
        {"insurance", "trial council", "trial council"},
    });
}

TEST(ContextRules, LegalCounselLachesPhrasesAndWaivers) {
    expect_rules({
        {"legal", "trial council", "trial counsel"},
        {"legal", "the Council of record", "the counsel of record"},
        {"legal", "Council of record.", "Counsel of record."},
        {"legal", "COUNCILS OF RECORD", "COUNSELS OF RECORD"},
        {"legal", "the assistance of council", "the assistance of counsel"},
        {"legal", "co-council", "co-counsel"},
        {"legal", "Co-Council", "Co-counsel"},
        {"legal", "city council", "city council"},
        {"legal", "Trial Counsel will file", "Trial counsel will file"},
        {"legal", "Done. Defense Counsel agreed", "Done. Defense counsel agreed"},
        {"legal", "the Trial Counsel", "the Trial Counsel"},
        {"legal", "Trial COUNSEL", "Trial COUNSEL"},
        {"legal", "trial counsel", "trial counsel"},
        {"legal", "doctrine of lashes", "doctrine of laches"},
        {"legal", "barred by latches", "barred by laches"},
        {"legal", "Lashes defense", "Laches defense"},
        {"legal", "eye lashes", "eye lashes"},
        {"legal", "Tortuous interference", "Tortious interference"},
        {"legal", "tortuous interferences", "tortuous interferences"},
        {"legal", "jury waver", "jury waiver"},
        {"legal", "jury wavers", "jury wavers"},
        {"legal", "wavers of subrogation", "waivers of subrogation"},
        {"legal", "WAVER FORM", "WAIVER FORM"},
    });
}

TEST(ContextRules, HealthcareRules) {
    expect_rules({
        {"healthcare", "take 0, 5 mg daily", "take 0.5 mg daily"},
        {"healthcare", "0, 25% of cases", "0.25% of cases"},
        {"healthcare", "pain score 0, 5 mg", "pain score 0, 5 mg"},
        {"healthcare", "10, 5 mg", "10, 5 mg"},
        {"healthcare", "take 0, 5 mgs", "take 0, 5 mgs"},
        {"healthcare", "take 0, 1234 mg", "take 0, 1234 mg"},
        {"healthcare", "take 0, 5 mg2", "take 0, 5 mg2"},
        {"healthcare", "Patient is a febrile.", "Patient is afebrile."},
        {"healthcare", "She remains a febrile overnight", "She remains afebrile overnight"},
        {"healthcare", "He is a febrile", "He is a febrile"},
        {"healthcare", "He is ephibrile.", "He is ephibrile."},
        {"healthcare", "Is ephibrial.", "Is afebrile."},
        {"healthcare", "Ephibrial today", "Ephibrial today"},
        {"healthcare", "is a febrile and currently stable overnight",
         "is afebrile and currently stable overnight"},
        {"healthcare", "is a febrile and comfortable overnight", "is afebrile and comfortable overnight"},
        {"healthcare", "is a febrile and tired", "is a febrile and tired"},
        {"healthcare", "SD depression", "ST depression"},
        {"healthcare", "SD-T wave", "ST-T wave"},
        {"healthcare", "sd depression", "sd depression"},
        {"healthcare", "ends in SD", "ends in SD"},
        {"healthcare", "SD-foo elevation", "SD-foo elevation"},
        {"healthcare", "Dental carries", "Dental caries"},
        {"healthcare", "factor v laden", "factor V Leiden"},
        {"healthcare", "Factor v laden", "Factor V Leiden"},
        {"healthcare", "Metoprolol 6-8 ER", "Metoprolol succinate ER"},
        {"healthcare", "metoprolol six to eight, 50 milligrams", "metoprolol succinate, 50 milligrams"},
        {"healthcare", "metoprolol six and eight 25mg", "metoprolol succinate 25 mg"},
        {"healthcare", "metoprolol six eight 25 mg", "metoprolol six eight 25 mg"},
        {"healthcare", "metoprolol six and eight", "metoprolol six and eight"},
        {"healthcare", "2.5mcg.", "2.5 mcg."},
        {"healthcare", "10UNITS", "10 UNITS"},
        {"healthcare", "5mg/kg", "5 mg/kg"},
        {"healthcare", "1.2.5mg .5mg 5.mg 5mgs 5 mg", "1.2.5mg .5mg 5.mg 5mgs 5 mg"},
    });
}

TEST(ContextRules, SpanEditsAndPhraseReplacement) {
    // Two edits at one start apply in the order made; one starting inside an applied edit is
    // dropped.
    EXPECT_EQ(apply_span_edits("abcdef", {{2, 2, "X"}, {2, 4, "Y"}, {3, 5, "Z"}}), "abXYef");
    EXPECT_EQ(apply_span_edits("abc", {}), "abc");
    const PhrasePair pairs[] = {{"taler body", "talar body"}};
    EXPECT_EQ(replace_phrases("Taler body seen", pairs), "Talar body seen");
    EXPECT_EQ(replace_phrases("taler bodyx", pairs), "taler bodyx");
    EXPECT_EQ(replace_phrases("the taler body's edge", pairs), "the talar body's edge");
    EXPECT_TRUE(only_spaces_between("a  b", 1, 3));
    EXPECT_FALSE(only_spaces_between("a\tb", 1, 2));
}

TEST(ContextRules, SplitsTokensWithInnerPunctuation) {
    const auto tokens = split_rule_tokens("in-house client\xE2\x80\x99s, plaintiffs' 42");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].text, "in-house");
    EXPECT_EQ(normalize_rule_word(tokens[1].text), "client's");
    EXPECT_EQ(tokens[2].text, "plaintiffs'");
    EXPECT_EQ(tokens[3].start, 33u);
}

TEST(ContextRuleList, HoldsThePodiatryPhrasesInOrder) {
    const auto& rules = load_context_rule_list();
    ASSERT_EQ(rules.size(), 52u);
    EXPECT_EQ(rules[0].from, "tarsome-tarsal joint");
    EXPECT_EQ(rules[4].to, rules[5].to);  // "plantar plate tear" from both forms
    EXPECT_EQ(rules[51].to, "Dispensed rocker sole");
    for (const auto& rule : rules) EXPECT_EQ(rule.from, base::text::to_lower(rule.from));
    EXPECT_EQ(&load_context_rule_list(), &rules);
}

}  // namespace
}  // namespace mt::services::correction
