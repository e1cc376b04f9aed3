#include "services/cleanup/text_expansions.h"

#include <gtest/gtest.h>

#include "fake_cleanup_store.h"
#include "services/cleanup/held_texts.h"

namespace mt::services::cleanup {
namespace {

std::string expand(std::string_view text, const std::vector<ExpansionPair>& pairs,
                   const std::string& clipboard = "", int* clipboard_reads = nullptr) {
    HeldTexts held;
    const auto out = apply_text_expansions(text, pairs, held, [&] {
        if (clipboard_reads) ++*clipboard_reads;
        return clipboard;
    });
    return restore_shortcut_placeholders(held, out);
}

TEST(TextExpansions, TriggersExpandAsWholeWords) {
    const std::vector<ExpansionPair> btw_strict{{"BTW", "by the way", true}};
    const std::vector<ExpansionPair> btw_loose{{"btw", "By The Way", false}};
    EXPECT_EQ(expand("btw hi", btw_strict), "btw hi");
    EXPECT_EQ(expand("BTW hi", btw_strict), "by the way hi");
    EXPECT_EQ(expand("Btw and BTW", btw_loose), "By The Way and By The Way");
    const std::vector<ExpansionPair> addr{{"addr", "1 Main St", false}};
    EXPECT_EQ(expand("my address", addr), "my address");
    EXPECT_EQ(expand("send it to addr.", addr), "send it to 1 Main St.");
    EXPECT_EQ(expand("nothing here", {}), "nothing here");
    EXPECT_EQ(expand("x", {{"", "y", false}}), "x");
}

TEST(TextExpansions, LaterTriggersInsideAnExpansionStillExpand) {
    EXPECT_EQ(expand("say aa", {{"aa", "bb", false}, {"bb", "cc", false}}), "say cc");
}

TEST(TextExpansions, ExpansionIsHeldFromLaterStages) {
    HeldTexts held;
    const auto out = apply_text_expansions("sig", {{"sig", "new line comma {name}", false}}, held, {});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0], "new line comma ___");
    EXPECT_EQ(out.find("new line"), std::string::npos);
}

TEST(TextExpansions, ClipboardIsReadOnlyWhenAnExpansionNeedsIt) {
    int reads = 0;
    EXPECT_EQ(expand("paste it", {{"paste", "[%clipboard%]", false}}, "scratch that", &reads),
              "[scratch that] it");
    EXPECT_EQ(reads, 1);
    reads = 0;
    expand("paste it", {{"other", "%clipboard%", false}}, "x", &reads);
    EXPECT_EQ(reads, 0);
}

TEST(SnippetFields, DateAndTimePlaceholders) {
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 14;
    time.tm_min = 7;
    time.tm_wday = 2;
    EXPECT_EQ(expand_date_and_field_placeholders("%date%|%time%|%day%|%shortdate%", time),
              "March 5, 2024|2:07 PM|Tuesday|03/05/2024");
    EXPECT_EQ(expand_date_and_field_placeholders("%datetime% {who}", time),
              "March 5, 2024 at 2:07 PM ___");
    time.tm_hour = 0;
    EXPECT_EQ(expand_date_and_field_placeholders("%time%", time), "12:07 AM");
}

TEST(SnippetFields, DateIsTakenWhenTheStageRuns) {
    const auto now = local_time_now();
    EXPECT_EQ(expand("d", {{"d", "%date%", false}}), expand_date_and_field_placeholders("%date%", now));
}

TEST(TextExpansions, LoadCopiesRowsOrPassesTheError) {
    testing::FakeCleanupStore store;
    store.snippets = {{"sig", "Regards", true}};
    auto pairs = load_expansion_snippets(store);
    ASSERT_TRUE(pairs.has_value());
    EXPECT_EQ((*pairs)[0].expansion, "Regards");
    EXPECT_TRUE((*pairs)[0].case_sensitive);
    store.failing = true;
    EXPECT_FALSE(load_expansion_snippets(store).has_value());
}

}  // namespace
}  // namespace mt::services::cleanup
