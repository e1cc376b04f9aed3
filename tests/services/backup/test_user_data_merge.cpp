// The merge of a restored backup's own data into a real database: built-in and learned terms,
// deletions, seeded shortcuts, spoken names, corrections and packs, and a second restore.
#include "services/backup/user_data_merge.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

// Merges a backup's user data into a database file in a temporary folder and checks the outcome by
// SQL. GoogleTest builds a new fixture for each test, so no rows carry over between tests. A test
// may first put local rows in with execute, then fills a BackupUserData, calls merge, and compares
// the strings that rows returns. Local rows have to be in place before merge, because the expected
// results depend on what the database already holds.
class UserDataMerge : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs with a null
    // database.
    void SetUp() override {
        auto opened = open_database_file((root.path() / "marrowtindle.db").string(), false);
        ASSERT_TRUE(opened) << opened.error().text();
        database = *opened;
    }
    // The ASSERT only leaves this helper: after a failed statement the calling test is marked
    // failed but goes on.
    void execute(const std::string& sql) {
        auto done = database->execute_batch(sql.c_str());
        ASSERT_TRUE(done) << done.error().text();
    }
    // Each value is followed by ";", so no rows give "" while one row with an empty value gives
    // ";". A failed query also returns "", but the EXPECT has then already failed the test.
    std::string rows(const std::string& sql) {
        auto values = database->query_text_values(sql);
        EXPECT_TRUE(values) << values.error().text();
        std::string text;
        for (const auto& value : values.value_or(std::vector<std::string>{})) text += value + ";";
        return text;
    }
    // A failed merge is recorded as a test failure and yields default counts, so the caller's
    // later checks still run.
    UserDataMergeCounts merge(const BackupUserData& user) {
        auto counts = merge_backup_user_data(*database, user);
        EXPECT_TRUE(counts) << counts.error();
        return counts.value_or(UserDataMergeCounts{});
    }
    // The values are positional and must follow the member order of DictionaryTerm. The category
    // is "general" whatever the id says, so a test that needs another one sets it afterwards.
    static DictionaryTerm term(std::string id, std::string text, bool modified = false,
                               std::string set = "") {
        return {std::move(id), std::move(text), {}, "general", true, "general", "c", modified,
                std::move(set)};
    }

    // Declared before database, so it is destroyed after it: the fixture lets go of the database
    // before the folder object ends.
    mt::testing::TemporaryFolder root;
    std::shared_ptr<Database> database;
};

TEST_F(UserDataMerge, ASecondRestoreOfTheSameDataDoublesNothing) {
    BackupUserData user;
    // The second name holds a control character. It is missing from the expected state below, so
    // the merge must drop that set and still take the others.
    user.vocab_sets = {{"Clients", false, std::nullopt}, {"bad\x01name", true, std::nullopt}};
    user.dictionary = {term("u1", "Xylo", false, "Clients")};
    user.shortcuts = {{"s1", "/sig", "Regards", "general", false, true, "c", ""}};
    user.learned_corrections = {{1, "teh", "the", 3, false, "c", "u"}};
    // The pack refers to its rows by content: a term by text and set, a shortcut by trigger. The
    // rows this merge inserts are expected to carry the pack's id, as in "Xylo:Clients:p1".
    user.packs = {{"p1", "Pack", "legal", {"Clients"}, "c", "", {{"Xylo", "Clients"}}, {"/sig"}}};
    const auto first = merge(user);
    EXPECT_GE(first.dictionary, 2U);  // the set and the term
    EXPECT_EQ(first.shortcuts, 1U);
    EXPECT_EQ(first.learned_corrections, 1U);
    // Queries afresh on each call, so the same lambda serves before and after the second merge.
    // Terms with a "learned-" id are filtered out and do not affect the comparison.
    const auto state = [&] {
        return rows("SELECT name || ':' || active FROM vocab_sets ORDER BY name") + "|" +
               rows("SELECT term || ':' || vocab_set || ':' || pack_id FROM dictionary WHERE id NOT LIKE 'learned-%'") + "|" +
               rows("SELECT trigger || ':' || pack_id FROM expander_snippets") + "|" +
               rows("SELECT original || ':' || occurrence_count FROM correction_candidates") + "|" +
               rows("SELECT id || ':' || sets FROM vocab_packs");
    };
    EXPECT_EQ(state(), "Clients:0;|Xylo:Clients:p1;|/sig:p1;|teh:3;|p1:[\"Clients\"];");
    // Occurrence counts must not be added up: "teh" stays at 3 rather than becoming 6.
    merge(user);
    EXPECT_EQ(state(), "Clients:0;|Xylo:Clients:p1;|/sig:p1;|teh:3;|p1:[\"Clients\"];");
}

TEST_F(UserDataMerge, BuiltInAndLearnedTermsAndDeletions) {
    execute("INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, user_modified, vocab_set) VALUES"
            " ('healthcare-00000000000000a1', 'old', '[]', 'healthcare', 1, 'general', 'c', 0, ''),"
            " ('legal-00000000000000b2', 'gone', '[]', 'legal', 1, 'general', 'c', 0, ''),"
            " ('legal-00000000000000c3', 'kept', '[]', 'legal', 1, 'general', 'c', 0, ''),"
            " ('u9', 'Zed', '[]', 'general', 1, 'general', 'c', 0, '');"
            "INSERT INTO dictionary_tombstones VALUES ('healthcare-00000000000000a1', 'healthcare', 'c'),"
            " ('learned-x1', 'learned', 'c')");
    BackupUserData user;
    // Arrives with user_modified false, yet the stored row is expected to have 1. The category is
    // changed to agree with the id's prefix.
    auto edited = term("healthcare-00000000000000a1", "new");
    edited.category = "healthcare";
    auto learned_elsewhere = term("learned-x2", "Zed");
    learned_elsewhere.alternatives = {"zedd"};
    user.dictionary = {edited, term("learned-x1", "Deleted here"), learned_elsewhere};
    user.dictionary_deleted = {{"legal-00000000000000b2", "legal"}, {"legal-00000000000000c3", "finance"}};
    merge(user);
    // Restored over the local row and marked edited; its old deletion no longer holds it back.
    EXPECT_EQ(rows("SELECT term || ':' || user_modified FROM dictionary WHERE id LIKE 'healthcare-%'"), "new:1;");
    // The tombstone of the restored healthcare term is gone, the local learned-x1 stays, and the
    // accepted deletion of b2 has added its own.
    EXPECT_EQ(rows("SELECT id FROM dictionary_tombstones ORDER BY id"), "learned-x1;legal-00000000000000b2;");
    // A deletion whose category is not its id's edition is ignored.
    EXPECT_EQ(rows("SELECT term FROM dictionary WHERE id LIKE 'legal-%'"), "kept;");
    // Deleted here stays deleted; a term held under another id merges into that one.
    EXPECT_EQ(rows("SELECT term FROM dictionary WHERE term = 'Deleted here'"), "");
    // The local id u9 survives and takes over the alternative "zedd". A second row under
    // learned-x2 would show up here as another value.
    EXPECT_EQ(rows("SELECT id || ':' || alternatives FROM dictionary WHERE term = 'Zed'"), "u9:[\"zedd\"];");
}

TEST_F(UserDataMerge, SeededShortcutsSpokenNamesAndCorrections) {
    // k1 still equals its seeded values, k2 has a changed expansion, and k3 has no seeding record
    // but holds a spoken name that the backup also uses.
    execute("INSERT INTO expander_snippets (id, trigger, expansion, category, case_sensitive, enabled, created_at, spoken_name) VALUES"
            " ('k1', '/bp', 'blood pressure', 'medical', 0, 1, 'c', ''),"
            " ('k2', '/hr', 'heart rate, edited', 'medical', 0, 1, 'c', ''),"
            " ('k3', '/old', 'old', 'general', 0, 1, 'c', 'sign off');"
            "INSERT INTO preload_seeded (kind, set_name, key, snippet_id, seeded_expansion, seeded_category, seeded_case, seeded_enabled, seeded_spoken_name) VALUES"
            " ('shortcut', 'medical', '/bp', 'k1', 'blood pressure', 'medical', 0, 1, ''),"
            " ('shortcut', 'medical', '/hr', 'k2', 'heart rate', 'medical', 0, 1, '');"
            "INSERT INTO correction_candidates (original, corrected, occurrence_count, auto_added, created_at, updated_at) VALUES"
            " ('teh', 'the', 5, 0, 'c', 'u'), ('recieve', 'recive', 9, 0, 'c', 'u')");
    BackupUserData user;
    // /bp and /hr are listed as seeded but absent from the backup's shortcuts, which is how a
    // deletion there is recognised. /new is in both lists.
    user.shortcuts_seeded = std::vector<SeededShortcut>{{"medical", "/bp"}, {"medical", "/hr"}, {"medical", "/new"}};
    // The double space is stored as one, and /old loses "sign off" to this shortcut, so the clash
    // is found despite case and spacing. The blank trigger is not stored.
    user.shortcuts = {{"x", "/new", "new", "general", false, true, "c", "Sign  off"},
                      {"y", " ", "blank trigger", "general", false, true, "c", ""}};
    // "TEH" meets the local "teh", and counts 5 and 2 give 5, not 7. A different correction
    // replaces the local one together with its count, 9 becoming 2. A count of 0 is stored as 1,
    // and a blank original is dropped.
    user.learned_corrections = {{1, "TEH", "the", 2, false, "c", "u2"},
                                {2, "recieve", "receive", 2, false, "c", "u2"},
                                {3, "zero", "0", 0, false, "c", "u2"},
                                {4, " ", "blank", 4, false, "c", "u2"}};
    const auto counts = merge(user);
    // Deleted on the other computer: gone here while still as seeded; an edited copy stays.
    EXPECT_EQ(rows("SELECT trigger || '=' || spoken_name FROM expander_snippets ORDER BY trigger"),
              "/hr=;/new=Sign off;/old=;");
    // The record for /bp outlives the deleted shortcut, and /new gains one.
    EXPECT_EQ(rows("SELECT key FROM preload_seeded ORDER BY key"), "/bp;/hr;/new;");
    EXPECT_EQ(counts.shortcuts, 2U);  // /bp deleted, /new inserted
    EXPECT_EQ(rows("SELECT original || '>' || corrected || ':' || occurrence_count FROM correction_candidates ORDER BY original"),
              "recieve>receive:2;teh>the:5;zero>0:1;");
    EXPECT_EQ(counts.learned_corrections, 3U);
}

TEST_F(UserDataMerge, APackWhoseRowsAllExistedIsNotRecreated) {
    execute("INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, user_modified, vocab_set) VALUES"
            " ('u1', 'Xylo', '[]', 'general', 1, 'general', 'c', 0, '')");
    BackupUserData user;
    user.dictionary = {term("u1", "Xylo")};
    user.packs = {{"p1", "Pack", "", {}, "c", "", {{"Xylo", ""}}, {}}};
    merge(user);
    EXPECT_EQ(rows("SELECT id FROM vocab_packs"), "");
    // ";" means the row is still there with an empty pack_id; a lost row would give "".
    EXPECT_EQ(rows("SELECT pack_id FROM dictionary WHERE id = 'u1'"), ";");
}

}  // namespace
}  // namespace mt::services::backup
