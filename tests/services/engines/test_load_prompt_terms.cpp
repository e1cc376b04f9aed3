/*
 * Runs load_prompt_terms against an in-memory database seeded with a small dictionary. The call
 * has two results: it returns the user's prompt, built through the two callbacks that sources()
 * supplies, and it replaces the edition terms, which are read back through edition_prompt_terms().
 * Those edition terms are shared state outside the fixture, so a test that sets them by hand must
 * also reset them.
 */
#include "services/database/database.h"
#include "services/engines/whisper_prompt.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

class PromptTermsDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        auto connected = Database::connect(":memory:");
        ASSERT_TRUE(connected.has_value()) << connected.error().text();
        db_ = std::move(*connected);
        // Each row tests one rule of the edition query: 'stent' belongs to no set and stays,
        // 'angioplasty' is in an active set and stays, 'tort' is in an inactive set and drops out,
        // and 'unused' has use_in_prompt 0. 'Dr Okafor' has a user id, so it reaches the prompt
        // through the callback instead.
        exec("CREATE TABLE dictionary (id TEXT PRIMARY KEY, term TEXT, alternatives TEXT, category TEXT,"
             " use_in_prompt INTEGER, specialty TEXT, created_at TEXT, user_modified INTEGER, vocab_set TEXT);"
             "CREATE TABLE vocab_sets (name TEXT PRIMARY KEY, active INTEGER, created_at TEXT);"
             "INSERT INTO vocab_sets VALUES ('Cardiology', 1, ''), ('Legal', 0, '');"
             "INSERT INTO dictionary VALUES"
             " ('healthcare-0000000000000001', 'stent', '[]', 'healthcare', 1, NULL, '', 0, ''),"
             " ('healthcare-0000000000000002', 'angioplasty', '[]', 'healthcare', 1, NULL, '', 0, 'Cardiology'),"
             " ('healthcare-0000000000000003', 'tort', '[]', 'legal', 1, NULL, '', 0, 'Legal'),"
             " ('healthcare-0000000000000004', 'unused', '[]', 'healthcare', 0, NULL, '', 0, ''),"
             " ('user-1', 'Dr Okafor', '[]', 'name', 1, NULL, '', 0, '');");
    }
    void exec(const char* sql) {
        auto done = db_->execute_batch(sql);
        // A failed ASSERT returns from this helper alone; the calling test carries on, with the
        // failure recorded.
        ASSERT_TRUE(done.has_value()) << done.error().text();
    }

    // The database's active-term listing, as the dictionary subsystem defines it.
    PromptTermSources sources() {
        PromptTermSources s;
        s.list_active_terms = [](Database& database) -> std::expected<std::vector<PromptDictionaryTerm>, std::string> {
            auto rows = database.query_records<PromptDictionaryTerm>(
                "SELECT id, term, use_in_prompt FROM dictionary WHERE id LIKE 'user-%' ORDER BY term",
                [](const Statement& row) -> std::expected<PromptDictionaryTerm, DatabaseError> {
                    RowReader read(row);
                    PromptDictionaryTerm term{read.text(0), read.text(1), read.int64(2) != 0, {}};
                    // Asked once after the three columns are read, so a bad column fails the query
                    // instead of yielding a half-filled term.
                    if (read.error()) return std::unexpected(*read.error());
                    return term;
                });
            // The callback's error type is a plain string, so the database error is reduced to its
            // text here.
            if (!rows) return std::unexpected(rows.error().text());
            return *rows;
        };
        s.build_recognition_prompt = [](const std::vector<PromptDictionaryTerm>& terms) {
            std::string prompt(BUILTIN_PROMPT_NAMES);
            for (const auto& term : terms) prompt += ", " + term.term;
            return prompt;
        };
        return s;
    }
    std::shared_ptr<Database> db_;
};

TEST_F(PromptTermsDatabase, BuildsEditionTermsAndTheUsersPrompt) {
    auto prompt = load_prompt_terms(*db_, sources());
    ASSERT_TRUE(prompt.has_value()) << prompt.error();
    EXPECT_EQ(*prompt, std::string(BUILTIN_PROMPT_NAMES) + ", Dr Okafor");
    // Built-in prompt terms of active sets that the user has not changed, by term.
    EXPECT_EQ(edition_prompt_terms(), std::string(BUILTIN_PROMPT_NAMES) + ", angioplasty, stent");
}

TEST_F(PromptTermsDatabase, DatabaseFailuresKeepTheOldEditionTerms) {
    // A recognisable value, so that the last check can tell kept terms from rebuilt or cleared
    // ones.
    replace_edition_prompt_terms("before");
    auto failing = sources();
    failing.list_active_terms = [](Database&) -> std::expected<std::vector<PromptDictionaryTerm>, std::string> {
        return std::unexpected(std::string("Query error: disk I/O error"));
    };
    EXPECT_EQ(load_prompt_terms(*db_, failing).error(), "Failed to get user terms: Query error: disk I/O error");
    // The user listing reads the dictionary table alone and still succeeds, so this failure comes
    // from the edition query and carries the other error prefix.
    exec("DROP TABLE vocab_sets;");
    EXPECT_EQ(load_prompt_terms(*db_, sources()).error(), "Failed to get prompt terms: no such table: vocab_sets");
    EXPECT_EQ(edition_prompt_terms(), "before");
    // The terms outlive this test, so the hand-set value is taken out again for whatever runs
    // next.
    replace_edition_prompt_terms(std::nullopt);
}

}  // namespace
}  // namespace mt::services
