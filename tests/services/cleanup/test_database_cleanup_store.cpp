/*
 * Runs the real store against an in-memory database to show that its list of dictionary terms
 * stays current. The store reaches the database only through the callback given to its
 * constructor, which holds the fixture's mutex while the work runs. The test then changes the
 * table directly with SQL, behind the store's back, and reads the list again after each change.
 */
#include "services/cleanup/database_cleanup_store.h"

#include <gtest/gtest.h>

#include <mutex>

#include "services/database/database.h"

namespace mt::services::cleanup {
namespace {

class DatabaseCleanupStoreTest : public ::testing::Test {
protected:
    DatabaseCleanupStoreTest()
        : database_(*open_database_file(":memory:", false)),
          store_([this](const std::function<void(Database*)>& work) {
              std::lock_guard lock(mutex_);
              work(database_.get());
          }) {}

    // The assertion leaves only this helper, so the calling test goes on after a failed statement.
    void exec(const std::string& sql) { ASSERT_TRUE(database_->execute(sql)) << sql; }

    std::vector<std::string> listed_terms() {
        auto rows = store_.list_active_dictionary_terms();
        EXPECT_TRUE(rows) << rows.error();
        std::vector<std::string> terms;
        // The check above does not stop the test, so the rows must be tested again before use.
        if (rows) {
            for (const auto& row : *rows) terms.push_back(row.term);
        }
        return terms;
    }

    // Declared before the store, so the mutex and the database exist before it and outlive it.
    std::mutex mutex_;
    std::shared_ptr<Database> database_;
    DatabaseCleanupStore store_;
};

// The user's rows are kept between takes; every change of the dictionary is seen by the next read.
TEST_F(DatabaseCleanupStoreTest, ListedRowsFollowEveryDictionaryChange) {
    const std::string insert =
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, "
        "user_modified) VALUES ";
    exec(insert + "('user-1', 'Zenpep', '[]', 'general', 0, 'general', '2026-01-01T00:00:00+00:00', 0)");
    exec(insert + "('healthcare-1', 'trauma', '[]', 'healthcare', 0, 'general', '2026-01-01T00:00:00+00:00', 0)");
    EXPECT_EQ(listed_terms(), std::vector<std::string>{"Zenpep"});
    EXPECT_EQ(listed_terms(), std::vector<std::string>{"Zenpep"});
    exec(insert + "('user-2', 'Aprepitant', '[]', 'general', 0, 'general', '2026-01-01T00:00:00+00:00', 0)");
    EXPECT_EQ(listed_terms(), (std::vector<std::string>{"Aprepitant", "Zenpep"}));
    // The number of rows stays the same here, so a count could not reveal this change.
    exec("UPDATE dictionary SET term = 'Zenpep DR' WHERE id = 'user-1'");
    EXPECT_EQ(listed_terms(), (std::vector<std::string>{"Aprepitant", "Zenpep DR"}));
    // Setting user_modified brings the healthcare row into the list. "trauma" sorts behind "Zenpep
    // DR" because capitals come first.
    exec("UPDATE dictionary SET user_modified = 1 WHERE id = 'healthcare-1'");
    EXPECT_EQ(listed_terms(), (std::vector<std::string>{"Aprepitant", "Zenpep DR", "trauma"}));
    exec("DELETE FROM dictionary WHERE id = 'user-2'");
    EXPECT_EQ(listed_terms(), (std::vector<std::string>{"Zenpep DR", "trauma"}));
}

}  // namespace
}  // namespace mt::services::cleanup
