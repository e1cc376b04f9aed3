#include <sqlite3.h>

#include <gtest/gtest.h>

#include "services/engines/whisper_prompt.h"

namespace mt::services {
namespace {

class PromptTermsDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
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
    void TearDown() override { sqlite3_close(db_); }
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_); }

    // The database's active-term listing, as the dictionary subsystem defines it.
    PromptTermSources sources() {
        PromptTermSources s;
        s.list_active_terms = [](sqlite3* db) -> std::expected<std::vector<PromptDictionaryTerm>, std::string> {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT id, term, use_in_prompt FROM dictionary WHERE id LIKE 'user-%' ORDER BY term", -1,
                               &statement, nullptr);
            std::vector<PromptDictionaryTerm> terms;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                terms.push_back({reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                                 sqlite3_column_int(statement, 2) != 0});
            }
            sqlite3_finalize(statement);
            return terms;
        };
        s.build_recognition_prompt = [](const std::vector<PromptDictionaryTerm>& terms) {
            std::string prompt(BUILTIN_PROMPT_NAMES);
            for (const auto& term : terms) prompt += ", " + term.term;
            return prompt;
        };
        return s;
    }
    sqlite3* db_ = nullptr;
};

TEST_F(PromptTermsDatabase, BuildsEditionTermsAndTheUsersPrompt) {
    auto prompt = load_prompt_terms(db_, sources());
    ASSERT_TRUE(prompt.has_value()) << prompt.error();
    EXPECT_EQ(*prompt, std::string(BUILTIN_PROMPT_NAMES) + ", Dr Okafor");
    // Built-in prompt terms of active sets that the user has not changed, by term.
    EXPECT_EQ(edition_prompt_terms(), std::string(BUILTIN_PROMPT_NAMES) + ", angioplasty, stent");
}

TEST_F(PromptTermsDatabase, DatabaseFailuresKeepTheOldEditionTerms) {
    replace_edition_prompt_terms("before");
    auto failing = sources();
    failing.list_active_terms = [](sqlite3*) -> std::expected<std::vector<PromptDictionaryTerm>, std::string> {
        return std::unexpected(std::string("Query error: disk I/O error"));
    };
    EXPECT_EQ(load_prompt_terms(db_, failing).error(), "Failed to get user terms: Query error: disk I/O error");
    exec("DROP TABLE vocab_sets;");
    EXPECT_EQ(load_prompt_terms(db_, sources()).error(), "Failed to get prompt terms: no such table: vocab_sets");
    EXPECT_EQ(edition_prompt_terms(), "before");
    replace_edition_prompt_terms(std::nullopt);
}

}  // namespace
}  // namespace mt::services
