#include "services/database/database.h"
#include "services/dragon_commands/dragon_review.h"
#include "services/shortcuts/snippet_rows.h"
#include "support/test_files.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace mt::services::dragon {
namespace {

DragonCommand auto_text(std::string name, std::string text) {
    return {.name = std::move(name), .type = "TEXT-GRAPHICS", .plain_text = std::move(text)};
}

class DragonReview : public ::testing::Test {
  protected:
    DragonReview() {
        auto opened = open_database_file((folder.path() / "marrowtindle.db").string(), false);
        database = std::move(opened.value());
    }
    WithDatabase cell() {
        return [this](const DatabaseWork& work) {
            std::lock_guard held(lock);
            work(database.get());
        };
    }
    DragonFileReader reader(std::vector<DragonCommand> commands) {
        return [commands](const std::string&, std::string_view) -> std::expected<DragonCommandsFile, std::string> {
            return DragonCommandsFile{.commands = commands, .encoding = "UTF-8"};
        };
    }
    std::int64_t rows(const std::string& table) { return database->query_int64("SELECT COUNT(*) FROM " + table).value(); }

    testing::TemporaryFolder folder;
    std::shared_ptr<Database> database;
    std::mutex lock;
    DragonReviewState state;
    std::vector<DragonCommand> commands = {
        auto_text("Zero", "0"), auto_text("One", "1"), auto_text("Two", "2"), auto_text("Three", "3"),
        auto_text("Four", "4"), {.name = "Five", .type = "DVC_SCRIPT", .script = "SendKeys \"{Tab}\""},
        auto_text("Six", "6"),  auto_text("Zero", "dup"), auto_text("Eight", "8"), auto_text("Nine", "9"),
    };
};

TEST_F(DragonReview, PreviewKeepsOneReviewAndApplyAddsSortedOnce) {
    auto preview = dragon_import_preview(state, cell(), "/some/folder/MyCommands.xml", reader(commands));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ(preview->token, "dragon-1");
    EXPECT_EQ(preview->file_name, "MyCommands.xml");
    const auto json = dragon_preview_json(*preview);
    EXPECT_EQ(json["counts"]["total"], 10);
    EXPECT_EQ(json["counts"]["duplicates"], 1);
    EXPECT_EQ(json["counts"]["voice_commands"], 1);
    EXPECT_EQ(json["items"][5]["command"]["steps"][0]["key"], "tab");

    auto applied = dragon_import_apply(state, cell(), "dragon-1", {9, 5, 2, 9, 7, 40}, nullptr);
    ASSERT_TRUE(applied.has_value()) << applied.error();
    std::vector<std::uint64_t> order;
    for (const auto& added : applied->added) order.push_back(added.item_id);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 5, 9}));
    ASSERT_EQ(applied->skipped.size(), 2u);
    EXPECT_EQ(applied->skipped[0].name, "Zero");
    EXPECT_EQ(applied->skipped[1].reason, "That item is not in the file.");
    EXPECT_EQ(rows("expander_snippets"), 2);
    EXPECT_EQ(rows("voice_commands"), 1);
    EXPECT_EQ(dragon_import_apply(state, cell(), "dragon-1", {0}, nullptr).error(),
              "This review has ended. Choose the file again.");

    auto undone = dragon_import_undo(cell(), applied->snippet_ids, applied->command_ids, nullptr);
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(undone->removed_shortcuts, 2u);
    EXPECT_EQ(undone->removed_commands, 1u);
    EXPECT_EQ(dragon_import_undo(cell(), applied->snippet_ids, {}, nullptr)->removed_shortcuts, 0u);
}

TEST_F(DragonReview, FailingInsertRollsBackAndLeavesTheTokenUsable) {
    auto preview = dragon_import_preview(state, cell(), "x.xml", reader(commands));
    ASSERT_TRUE(preview.has_value());
    // A trigger taken since the preview: the insert fails and nothing stays.
    ExpanderSnippet taken{.id = "t", .trigger = "/four", .expansion = "x", .category = "general",
                          .created_at = "2026-01-01T00:00:00+00:00"};
    ASSERT_TRUE(shortcuts::insert_expander_snippet(*database, taken).has_value());
    ASSERT_TRUE(database->execute("CREATE TRIGGER refuse BEFORE INSERT ON expander_snippets "
                                  "WHEN NEW.trigger = '/six' BEGIN SELECT RAISE(ABORT, 'refused'); END").has_value());
    auto failed = dragon_import_apply(state, cell(), preview->token, {1, 6}, nullptr);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("Nothing was added. ")) << failed.error();
    EXPECT_EQ(rows("expander_snippets"), 1);
    ASSERT_TRUE(database->execute("DROP TRIGGER refuse").has_value());
    auto again = dragon_import_apply(state, cell(), preview->token, {1, 6}, nullptr);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->snippet_ids.size(), 2u);
}

TEST_F(DragonReview, SupersededOrCancelledReadIsThrownAway) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> reading;
    DragonFileReader slow = [&](const std::string&, std::string_view) -> std::expected<DragonCommandsFile, std::string> {
        reading.set_value();
        released.wait();
        return DragonCommandsFile{.commands = commands, .encoding = "UTF-8"};
    };
    auto first = std::async(std::launch::async, [&] { return dragon_import_preview(state, cell(), "a.xml", slow); });
    reading.get_future().wait();
    auto second = dragon_import_preview(state, cell(), "b.xml", reader(commands));
    release.set_value();  // before any assertion: the first read waits on it
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first.get().error(), "Another file was chosen while this one was being read. Choose the file again.");
    // The second review stays usable; its token is the newest.
    EXPECT_TRUE(dragon_import_apply(state, cell(), second->token, {}, nullptr).has_value());

    std::promise<void> release2;
    std::shared_future<void> released2 = release2.get_future().share();
    std::promise<void> reading2;
    DragonFileReader slow2 = [&](const std::string&, std::string_view) -> std::expected<DragonCommandsFile, std::string> {
        reading2.set_value();
        released2.wait();
        return DragonCommandsFile{.commands = commands, .encoding = "UTF-8"};
    };
    auto cancelled = std::async(std::launch::async, [&] { return dragon_import_preview(state, cell(), "c.xml", slow2); });
    reading2.get_future().wait();
    dragon_import_cancel(state);
    release2.set_value();
    EXPECT_FALSE(cancelled.get().has_value());
    EXPECT_FALSE(state.pending.has_value());
}

TEST_F(DragonReview, NotesAndEmptyDatabase) {
    DragonFileReader file = [](const std::string&, std::string_view) -> std::expected<DragonCommandsFile, std::string> {
        return DragonCommandsFile{.lists = 1, .encoding = "UTF-16", .declared_encoding = "utf-8"};
    };
    auto preview = dragon_import_preview(state, cell(), "n.xml", file);
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->notes, (std::vector<std::string>{
                                  "The file says it is utf-8 but is stored as UTF-16. Marrowtindle read it correctly.",
                                  "No commands were found in this file.",
                                  "1 Dragon list was not imported. Marrowtindle commands do not use lists."}));
    const WithDatabase empty = [](const DatabaseWork& work) { work(nullptr); };
    EXPECT_EQ(dragon_import_preview(state, empty, "n.xml", file).error(), "Database not initialized");
    EXPECT_FALSE(state.pending.has_value());
}

}  // namespace
}  // namespace mt::services::dragon
