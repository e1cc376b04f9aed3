#include "pack_test_support.h"
#include "base/json_writer.h"
#include "services/packs/pack_plan.h"
#include "services/packs/pack_registry.h"
#include "services/packs/pack_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mt::services::packs {
namespace {

using ::testing::ElementsAre;

PackFile pack_of(std::vector<PackSet> sets, std::vector<PackShortcut> shortcuts = {}) {
    return PackFile{.id = "pack-1", .name = "Team", .sets = std::move(sets),
                    .shortcuts = std::move(shortcuts)};
}

PackTerm term(std::string text, std::vector<std::string> alternatives = {}) {
    return PackTerm{std::move(text), std::move(alternatives), "general", true};
}

PackShortcut shortcut(std::string trigger, std::string expansion = "Text",
                      std::string spoken_name = "", std::string category = "general") {
    return PackShortcut{std::move(trigger), std::move(expansion), std::move(category), true,
                        std::move(spoken_name)};
}

PackMergeContext user_context() {
    PackMergeContext context;
    context.term_keys = {"warfarin", "color"};
    context.alternative_terms = {{"colour", "color"}};
    context.set_names = {"cardiology"};
    context.trigger_keys = {"/sig"};
    context.spoken_name_triggers = {{"sign off", "/so"}};
    return context;
}

std::vector<std::string> reasons(const PackImportPlan& plan) {
    std::vector<std::string> texts;
    for (const auto& clash : plan.clashes) texts.push_back(clash.item + ": " + clash.reason);
    return texts;
}

TEST(PackPlan, TermClashReasons) {
    const std::pair<std::vector<PackSet>, std::string> cases[] = {
        {{{"S", {term("Warfarin ")}}}, "Warfarin: Already in your dictionary"},
        {{{"S", {term("colour")}}}, "colour: Your dictionary already changes it to color"},
        {{{"S", {term("tint", {"Colour"})}}}, "tint: \"Colour\" already changes to color"},
        {{{"S", {term("tint", {"COLOR"})}}}, "tint: \"COLOR\" is a term in your dictionary"},
        {{{"S", {term("a"), term("A")}}}, "A: Listed twice in the pack"},
        {{{"S", {term("A", {"B"}), term("B")}}}, "B: The pack also changes it to A"},
        {{{"S", {term("B"), term("A", {"B"})}}}, "A: \"B\" is a term in your dictionary"},
        {{{"S", {term("A", {"x"}), term("C", {"x"})}}}, "C: \"x\" also changes to A in the pack"},
    };
    for (const auto& [sets, expected] : cases) {
        auto plan = plan_pack_import(pack_of(sets), user_context());
        EXPECT_THAT(reasons(plan), ElementsAre(expected));
    }
}

TEST(PackPlan, TermTextsAndAlternatives) {
    std::vector<std::string> many(20, "\x07");
    many.push_back("late");
    auto plan = plan_pack_import(
        pack_of({{"S",
                  {term("  Heart   failure "), term(std::string(121, 'h')), term("bell\x07"),
                   term("X", {"x", "Y", "y"}), term("many", many)}}}),
        user_context());
    EXPECT_EQ(plan.invalid, 2u);
    ASSERT_EQ(plan.sets.size(), 1u);
    const auto& terms = plan.sets[0].terms;
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0].term, "Heart failure");
    EXPECT_THAT(terms[1].alternatives, ElementsAre("Y"));
    // The 21st alternative is never looked at, even when the first 20 were unusable.
    EXPECT_TRUE(terms[2].alternatives.empty());
}

TEST(PackPlan, SameTermInTwoSets) {
    auto plan = plan_pack_import(pack_of({{"Paediatrics", {term("Colour", {"colr"})}},
                                          {"Oncology", {term("Colour", {"colr"})}},
                                          {"cardiology", {term("Heart")}},
                                          {"Cardiology", {term("heart"), term("Valve")}}}),
                                 PackMergeContext{});
    ASSERT_EQ(plan.sets.size(), 3u);
    EXPECT_THAT(plan.sets[0].terms[0].alternatives, ElementsAre("colr"));
    EXPECT_THAT(plan.sets[1].terms[0].alternatives, ElementsAre("colr"));
    EXPECT_EQ(plan.sets[2].local_name, "cardiology");
    EXPECT_EQ(plan.sets[2].terms.size(), 2u);
    EXPECT_THAT(reasons(plan), ElementsAre("heart: Listed twice in the pack"));
}

TEST(PackPlan, LocalNames) {
    PackMergeContext context;
    context.set_names = {"cardiology"};
    auto first = plan_pack_import(pack_of({{"Cardiology", {term("a")}}}), context);
    EXPECT_EQ(first.sets[0].local_name, "Cardiology (Team)");
    context.set_names.insert("cardiology (team)");
    EXPECT_EQ(plan_pack_import(pack_of({{"Cardiology", {term("a")}}}), context).sets[0].local_name,
              "Cardiology (Team) 2");
    context.set_names.insert("cardiology (team) 2");
    EXPECT_EQ(plan_pack_import(pack_of({{"Cardiology", {term("a")}}}), context).sets[0].local_name,
              "Cardiology (Team) 3");

    // A candidate over 60 characters is cut and loses its trailing space; " 12" cuts it to 57.
    const std::string base = std::string(50, 'b') + " c";  // 52 characters
    PackFile pack = pack_of({{base, {term("a")}}});
    pack.name = "Teamname";
    const std::string candidate = base + " (Teamna";  // 60 characters
    PackMergeContext long_context;
    long_context.set_names.insert(std::string(50, 'b') + " c");
    EXPECT_EQ(plan_pack_import(pack, long_context).sets[0].local_name, candidate);
    long_context.set_names.insert(text_key(candidate));
    for (int n = 2; n <= 11; ++n) {
        long_context.set_names.insert(text_key(std::string(50, 'b') + " c (Tea" +
                                               (n < 10 ? "m" : "") + " " + std::to_string(n)));
    }
    EXPECT_EQ(plan_pack_import(pack, long_context).sets[0].local_name,
              std::string(50, 'b') + " c (Tea 12");

    PackFile spaced = pack_of({{std::string(53, 'd'), {term("a")}}});
    spaced.name = "Team name";
    PackMergeContext spaced_context;
    spaced_context.set_names.insert(std::string(53, 'd'));
    EXPECT_EQ(plan_pack_import(spaced, spaced_context).sets[0].local_name,
              std::string(53, 'd') + " (Team");

    // Unusable set names gather under the pack's name; a set whose terms all clash takes none.
    auto gathered = plan_pack_import(
        pack_of({{"", {term("a")}}, {"\x01", {term("b")}}, {"Taken", {term("warfarin")}}}),
        user_context());
    ASSERT_EQ(gathered.sets.size(), 1u);
    EXPECT_EQ(gathered.sets[0].local_name, "Team");
    EXPECT_EQ(gathered.sets[0].terms.size(), 2u);
}

TEST(PackPlan, Shortcuts) {
    auto plan = plan_pack_import(
        pack_of({}, {shortcut(" /sig2 ", "Text", "", "  " + std::string(50, 'c')),
                     shortcut("/my sig"), shortcut("/x", "Text", "!name"),
                     shortcut(std::string(41, 't')), shortcut("/spaces", "   "),
                     shortcut("/bell", "a\x07"), shortcut("/long", std::string(20'001, 'e')),
                     shortcut("/lines", "a\tb\r\nc", "", ""), shortcut("/SIG"),
                     shortcut("/clip", "Pasted: %CLIPBOARD%"), shortcut("/lines"),
                     shortcut("/so2", "Text", "Sign  off"), shortcut("/s1", "Text", "best wishes"),
                     shortcut("/s2", "Text", "insert Best   wishes")}),
        user_context());
    EXPECT_EQ(plan.invalid, 4u);
    EXPECT_THAT(
        reasons(plan),
        ElementsAre("/my sig: A trigger is one word, like /so. Spaces stop it from expanding.",
                    "/x: Say words here, not the trigger. For example: sign off.",
                    "/SIG: You already have a shortcut with this trigger",
                    "/clip: Inserts your clipboard, so it is not imported from a pack",
                    "/lines: Listed twice in the pack",
                    "/so2: The spoken name \"Sign off\" is already used by /so",
                    "/s2: The spoken name \"Best wishes\" is listed twice in the pack"));
    ASSERT_EQ(plan.shortcuts.size(), 3u);
    EXPECT_EQ(plan.shortcuts[0].trigger, "/sig2");
    EXPECT_EQ(plan.shortcuts[0].category, std::string(40, 'c'));
    EXPECT_EQ(plan.shortcuts[1].expansion, "a\tb\r\nc");
    EXPECT_EQ(plan.shortcuts[1].category, "general");
    EXPECT_EQ(plan.shortcuts[2].spoken_name, "best wishes");
}

TEST(PackPlan, ClashesAreCappedForReplies) {
    std::vector<PackTerm> terms(350, term("warfarin"));
    auto plan = plan_pack_import(pack_of({{"S", terms}}), user_context());
    EXPECT_EQ(plan.clashes.size(), 350u);
    const auto capped = cap_pack_clashes(plan.clashes);
    ASSERT_EQ(capped.size(), 300u);
    std::string out;
    {
        base::JsonObjectWriter object(out);
        write_pack_clashes(object, {capped.begin(), capped.begin() + 1});
    }
    EXPECT_EQ(out,
              R"({"clashes":[{"kind":"term","item":"warfarin","reason":"Already in your dictionary"}]})");
}

class PackContext : public ::testing::Test {
  protected:
    testing::PackDatabase data;
};

// Before the fix an empty exclusion id (`pack_id != ''`) hid all of the user's own rows, and a
// first import added duplicates of the user's terms.
TEST_F(PackContext, UserRowsClashOnAFirstImport) {
    data.add_user_term("Warfarin ", {"warferin"}, "Cardiology");
    data.add_user_shortcut("/sig", "Sign off");
    auto context = load_pack_merge_context(data.db(), std::nullopt);
    ASSERT_TRUE(context) << context.error().text();
    EXPECT_TRUE(context->term_keys.contains("warfarin"));
    EXPECT_EQ(context->alternative_terms.at("warferin"), "Warfarin");
    EXPECT_TRUE(context->set_names.contains("cardiology"));
    EXPECT_TRUE(context->trigger_keys.contains("/sig"));
    EXPECT_EQ(context->spoken_name_triggers.at("sign off"), "/sig");
    auto plan = plan_pack_import(pack_of({{"S", {term("warfarin")}}}), *context);
    EXPECT_THAT(reasons(plan), ElementsAre("warfarin: Already in your dictionary"));
}

TEST_F(PackContext, ReimportLeavesOutTheEarlierCopy) {
    data.add_user_term("Aspirin", {}, "Shared");
    data.exec(R"sql(
        INSERT INTO vocab_sets (name, active, created_at) VALUES ('Cardio (Team)', 1, 'x');
        INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty,
            created_at, user_modified, vocab_set, pack_id)
        VALUES ('p1', 'Heparin', '["hep"]', 'general', 1, 'general', 'x', 0, 'Cardio (Team)', 'pack-1'),
               ('p2', 'Statin', '[]', 'general', 1, 'general', 'x', 0, 'Shared', 'pack-1');
        INSERT INTO expander_snippets (id, trigger, expansion, category, case_sensitive, enabled,
            created_at, spoken_name, pack_id)
        VALUES ('s1', '/pk', 'x', 'general', 1, 1, 'x', 'pack word', 'pack-1');
        INSERT INTO vocab_packs (id, name, sets, imported_at)
        VALUES ('pack-1', 'Team', '["Cardio (Team)","Shared"]', 'x');)sql");
    auto earlier = find_imported_pack(data.db(), "pack-1");
    ASSERT_TRUE(earlier && *earlier);
    EXPECT_EQ((*earlier)->term_count, 2u);
    auto context = load_pack_merge_context(data.db(), *earlier);
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->term_keys.contains("heparin"));
    EXPECT_FALSE(context->alternative_terms.contains("hep"));
    EXPECT_FALSE(context->trigger_keys.contains("/pk"));
    EXPECT_FALSE(context->spoken_name_triggers.contains("pack word"));
    EXPECT_TRUE(context->term_keys.contains("aspirin"));
    // The earlier import's unused set name is free again; the shared one is not.
    EXPECT_FALSE(context->set_names.contains("cardio (team)"));
    EXPECT_TRUE(context->set_names.contains("shared"));

    auto first = load_pack_merge_context(data.db(), std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->term_keys.contains("heparin"));
    EXPECT_TRUE(first->set_names.contains("cardio (team)"));
}

TEST_F(PackContext, DatabaseFailureGivesNoContext) {
    data.exec("DROP TABLE expander_snippets");
    auto context = load_pack_merge_context(data.db(), std::nullopt);
    ASSERT_FALSE(context);
    EXPECT_THAT(context.error().text(), ::testing::HasSubstr("expander_snippets"));
}

}  // namespace
}  // namespace mt::services::packs
