#include "services/cleanup/text_expansions.h"

#include <clocale>
#include <cstdlib>
#include <ctime>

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

// A moment given as local civil time under the test's fixed zone.
std::chrono::system_clock::time_point at_local(int year, int month, int day, int hour, int minute) {
    std::tm civil{};
    civil.tm_year = year - 1900;
    civil.tm_mon = month - 1;
    civil.tm_mday = day;
    civil.tm_hour = hour;
    civil.tm_min = minute;
    civil.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&civil));
}

class Placeholders : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "America/New_York", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

TEST_F(Placeholders, FilledInTheirOrderFromOneInstant) {
    const auto moment = at_local(2025, 3, 5, 9, 5);
    const WallClock clock = [&] { return moment; };
    int reads = 0;
    const ClipboardTextReader clipboard = [&] {
        ++reads;
        return std::string("%date% {x}");
    };
    const std::pair<std::string, std::string> cases[] = {
        {"%date%|%time%|%day%|%shortdate%", "March 5, 2025|9:05 AM|Wednesday|03/05/2025"},
        {"%datetime%", "March 5, 2025 at 9:05 AM"},
        // "%date%" goes first, so the tail "shortdate%" is no placeholder any more.
        {"%date%shortdate%", "March 5, 2025shortdate%"},
        {"%Date% {{x}} {} {first name}", "%Date% {___} {} {first name}"},
        {"Dear {patient_name},", "Dear ___,"},
        {"[%clipboard%]", "[%date% {x}]"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(expand_snippet_placeholders(text, clipboard, clock), expected);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(expand_snippet_placeholders("plain {x}", clipboard, clock), "plain ___");
    EXPECT_EQ(reads, 1) << "no clipboard read without the placeholder";
    EXPECT_EQ(expand_snippet_placeholders("%clipboard%", {}, clock), "");
}

TEST_F(Placeholders, OneMinuteToMidnightStaysOneMoment) {
    const auto moment = at_local(2024, 12, 31, 23, 59);
    const WallClock clock = [&] { return moment; };
    EXPECT_EQ(expand_snippet_placeholders("%time% %date% %day% %datetime%", {}, clock),
              "11:59 PM December 31, 2024 Tuesday December 31, 2024 at 11:59 PM");
    EXPECT_EQ(expand_snippet_placeholders("%time%", {}, [] { return at_local(2024, 1, 1, 0, 7); }), "12:07 AM");
}

TEST_F(Placeholders, NamesStayEnglishUnderAnotherLocale) {
    const char* previous = std::setlocale(LC_TIME, nullptr);
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_TIME, "de_DE.UTF-8") == nullptr) std::setlocale(LC_TIME, "C.UTF-8");
    EXPECT_EQ(expand_snippet_placeholders("%date% %day% %time%", {}, [] { return at_local(2025, 3, 5, 15, 0); }),
              "March 5, 2025 Wednesday 3:00 PM");
    std::setlocale(LC_TIME, saved.c_str());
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
