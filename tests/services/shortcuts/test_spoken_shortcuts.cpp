#include "services/shortcuts/spoken_shortcuts.h"

#include <gtest/gtest.h>

#include "services/cleanup/database_cleanup_store.h"
#include "services/cleanup/fake_cleanup_store.h"
#include "services/cleanup/pipeline.h"
#include "shortcut_test_support.h"
#include "support/log_capture.h"

namespace mt::services::shortcuts {
namespace {

using cleanup::HeldTexts;
using cleanup::restore_shortcut_placeholders;

// The take after the stage and the restore, with a fixed clipboard.
std::string expand(std::string_view text, const std::vector<SpokenShortcut>& shortcuts, std::size_t* held_count = nullptr) {
    HeldTexts held;
    const auto out = expand_spoken_shortcuts(text, shortcuts, held, [] { return std::string("CLIP"); });
    if (held_count) *held_count = held.size();
    return restore_shortcut_placeholders(held, out);
}

TEST(SpokenShortcuts, Matching) {
    const std::vector<SpokenShortcut> exam{{"normal exam", "EXAM"}};
    const std::vector<SpokenShortcut> dotted{{"normal. exam", "DOTTED"}};
    const std::vector<SpokenShortcut> both{{"normal", "N"}, {"normal exam", "NE"}};
    const std::vector<SpokenShortcut> sign{{"sign off", "SO"}, {"signoff", "ONE"}};
    const std::vector<SpokenShortcut> bp{{"BP", "B P"}};
    const std::vector<SpokenShortcut> run{{"sign off", "SO"}};
    struct Case {
        const char* text;
        const std::vector<SpokenShortcut>& shortcuts;
        const char* expected;
    };
    const Case cases[] = {
        {"INSERT Normal Exam.", exam, "EXAM."},
        {"see insert normal, exam now", exam, "see EXAM now"},
        {"insert normal. exam", exam, "insert normal. exam"},
        {"insert normal. exam", dotted, "DOTTED"},
        {"insert normal\nexam", exam, "insert normal\nexam"},
        {"insert normal exam", both, "NE"},
        {"insert normal", both, "N"},
        {"insert sign off", sign, "SO"},
        {"insert signoff", sign, "ONE"},
        {"insert b p", bp, "B P"},
        {"insert signoff please", run, "SO please"},
        {"the end insert", exam, "the end insert"},
        {"insert nothing here", exam, "insert nothing here"},
        {"he inserted normal exam", exam, "he inserted normal exam"},
        {"insert \u201Cnormal exam\u201D", exam, "EXAM\u201D"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.text, c.shortcuts), c.expected) << c.text;
}

TEST(SpokenShortcuts, IndexesFollowTheEntriesAlreadyHeld) {
    HeldTexts held{"s0", "s1", "s2"};
    const std::vector<SpokenShortcut> shortcuts{{"alpha", "A"}, {"beta", "B"}};
    const auto out = expand_spoken_shortcuts("insert alpha and insert beta", shortcuts, held, {});
    EXPECT_EQ(out, cleanup::make_shortcut_placeholder(3) + " and " + cleanup::make_shortcut_placeholder(4));
    EXPECT_EQ(held, (HeldTexts{"s0", "s1", "s2", "A", "B"}));
}

TEST(SpokenShortcuts, PlaceholdersAndClipboardStayInsideTheHeldText) {
    const std::vector<SpokenShortcut> shortcuts{{"paste", "[%clipboard%] {who}"}};
    EXPECT_EQ(expand("insert paste", shortcuts), "[CLIP] ___");
}

TEST(SpokenShortcuts, TidyBeforeABlock) {
    const std::pair<std::string, std::string> cases[] = {
        {"patient doing well, ", "Patient doing well. "},
        {"patient doing well,", "Patient doing well. "},
        {"the plan is as follows; ", "The plan is as follows. "},
        {"Stable. doing well, ", "Stable. doing well. "},
        {"Stable.\ndoing well, ", "Stable.\nDoing well. "},
        {"seen today. ", "Seen today. "},
        {"x2 well, ", "x2 well. "},
        {", ", ", "},
        {"well - ", "well - "},
        {"(\u201Cok\u201D, ", "(\u201COk\u201D. "},
        {"   ", "   "},
    };
    for (auto [text, expected] : cases) {
        tidy_before_block(text);
        EXPECT_EQ(text, expected);
    }
    EXPECT_TRUE(is_block_expansion("Subjective:\n\nPlan:\n"));
    EXPECT_TRUE(is_block_expansion("Plan of care: rest."));
    EXPECT_FALSE(is_block_expansion("Plan of care: rest"));
    EXPECT_FALSE(is_block_expansion("plan:\nnext"));
    EXPECT_FALSE(is_block_expansion("Best regards, Kim."));
    EXPECT_FALSE(is_block_expansion("Plan:rest."));

    const std::vector<SpokenShortcut> block{{"exam", "Exam: normal."}};
    const std::vector<SpokenShortcut> plain{{"exam", "normal"}};
    EXPECT_EQ(expand("patient doing well, insert exam", block), "Patient doing well. Exam: normal.");
    EXPECT_EQ(expand("patient doing well, insert exam", plain), "patient doing well, normal");
}

TEST(SpokenShortcuts, StageGateAndLoading) {
    cleanup::testing::FakeCleanupStore store;
    store.snippets = {{"/n", "NE", true, "normal exam"}, {"/i", "I", true, "insert"}, {"/x", "X", true, "!!"},
                      {"/e", "E", true, ""}};
    SpokenShortcutStage stage;
    HeldTexts held;
    EXPECT_EQ(stage.insert_spoken_shortcuts("no such word", &store, true, held, {}, {}), "no such word");
    EXPECT_EQ(store.reads, 0) << "a take without \"insert\" reads nothing";
    EXPECT_EQ(stage.insert_spoken_shortcuts("insert normal exam", &store, false, held, {}, {}), "insert normal exam");
    EXPECT_EQ(store.reads, 0);

    const mt::testing::TemporaryFolder logs;
    {
        const mt::testing::LogCapture log(logs.path() / "inserted");
        EXPECT_EQ(stage.insert_spoken_shortcuts("she inserted it", &store, true, held, {}, {}), "she inserted it");
        EXPECT_EQ(store.reads, 1);
        EXPECT_TRUE(log.lines().empty());
    }
    {
        const mt::testing::LogCapture log(logs.path() / "one");
        EXPECT_EQ(stage.insert_spoken_shortcuts("insert normal exam insert insert", &store, true, held, {}, {}),
                  cleanup::make_shortcut_placeholder(0) + " insert insert");
        EXPECT_TRUE(log.has_message("Spoken shortcuts: 1 inserted"));
    }
    const auto loaded = load_spoken_shortcuts(&store);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].spoken_name, "normal exam");
    store.failing = true;
    {
        const mt::testing::LogCapture log(logs.path() / "failing");
        EXPECT_TRUE(load_spoken_shortcuts(&store).empty());
        EXPECT_TRUE(log.has_message("Could not load spoken shortcuts: no such table: dictionary"));
    }
    EXPECT_TRUE(load_spoken_shortcuts(nullptr).empty());
}

TEST(SpokenShortcuts, TheDatabaseStoreReadsEnabledNamedShortcuts) {
    testing::ShortcutDatabase database;
    database.exec(
        "INSERT INTO expander_snippets (id, trigger, expansion, created_at, spoken_name, enabled) VALUES "
        "('1', '/on', 'ON', 'now', 'normal exam', 1), ('2', '/off', 'OFF', 'now', 'plan', 0)");
    std::mutex mutex;
    std::shared_ptr<Database> slot;
    cleanup::DatabaseCleanupStore store([&](const std::function<void(Database*)>& work) {
        std::lock_guard lock(mutex);
        work(slot.get());
    });
    EXPECT_EQ(store.list_enabled_expander_snippets().error(), cleanup::kNoDatabaseOpen);
    database.with_database()([&](Database* db) {
        slot = std::shared_ptr<Database>(db, [](Database*) {});
    });
    const auto rows = store.list_enabled_expander_snippets();
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].spoken_name, "normal exam");
    auto names = store.spoken_names_in_use().value();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"normal exam", "plan"}));
    EXPECT_EQ(load_spoken_shortcuts(&store).size(), 1u);
}

// The pipeline around held texts: the capital that opens a take, the full stop that closes
// it, the punctuation thresholds counting the text that comes back.
class PipelineWithShortcuts : public ::testing::Test {
protected:
    std::string run(const std::string& text) {
        cleanup::CleanupServices services;
        services.store = &store;
        services.shortcuts = &stage;
        services.read_clipboard = [] { return std::string("pasted"); };
        return cleanup::postprocess_transcript(text, services, std::string_view("healthcare"), {}, "take", true).text;
    }
    cleanup::testing::FakeCleanupStore store;
    SpokenShortcutStage stage;
};

TEST_F(PipelineWithShortcuts, VitalsFromTheStarterRow) {
    store.snippets = {{"/vitals", testing::starter_expansion("healthcare", "/vitals"), true, "vitals"}};
    EXPECT_EQ(run("insert vitals blood pressure 120 over 80 heart rate 72"),
              "Vitals: BP 120/80, HR 72, RR ___, Temp ___, SpO2 ___%, Weight ___.");
}

// Before held texts counted as their words, a take that began with one lost its capital and
// one that ended with one lost its full stop.
TEST_F(PipelineWithShortcuts, HeldTextsTakeTheCapitalsAndStopsOfTheirPlace) {
    store.snippets = {{"mysig", "best regards from the clinic", false, ""},
                      {"/n", "normal exam", true, "exam"},
                      {"/b", "Exam: normal.", true, "block"}};
    const std::pair<std::string, std::string> cases[] = {
        {"mysig the patient is well", "Best regards from the clinic the patient is well."},
        {"the patient is well mysig", "The patient is well best regards from the clinic."},
        {"the patient is mysig and well", "The patient is best regards from the clinic and well."},
        {"mysig", "Best regards from the clinic."},
        {"insert exam the patient is well", "Normal exam the patient is well."},
        {"the patient is well insert exam", "The patient is well normal exam."},
        {"the patient is insert exam and well", "The patient is normal exam and well."},
        {"insert exam", "Normal exam"},
        {"doing fine, insert block the patient is well", "Doing fine. Exam: normal. The patient is well."},
        {"insert block", "Exam: normal."},
    };
    for (const auto& [take, expected] : cases) EXPECT_EQ(run(take), expected) << take;
}

}  // namespace
}  // namespace mt::services::shortcuts
