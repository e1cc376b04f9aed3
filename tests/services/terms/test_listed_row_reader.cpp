// The active rows read with the marked built-in rows taken from the embedded lists: the same rows
// in the same order as the full read of the file, over the real lists of this build.
#include "services/database/database.h"
#include "services/database/listed_row_marks.h"
#include "services/database/meta.h"
#include "services/database/term_reconciliation.h"
#include "services/database/trigger_pause.h"
#include "services/terms/dictionary_stamp.h"
#include "services/terms/edition_term_lists.h"
#include "services/terms/listed_row_reader.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

namespace mt::services::terms {
namespace {

class ListedRowReader : public ::testing::Test {
  protected:
    ListedRowReader() {
        auto opened = open_database_file((folder.path() / "marrowtindle.db").string(), false);
        EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().text());
        if (opened) database = std::move(*opened);
    }
    Database& db() { return *database; }
    void exec(const std::string& sql) {
        auto done = db().execute(sql);
        ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().text();
    }
    std::vector<DictionaryTerm> preload(std::string_view edition) {
        auto list = load_embedded_terms(edition);
        EXPECT_TRUE(list.has_value());
        auto written = reconcile_edition_terms(db(), edition, *list);
        EXPECT_TRUE(written.has_value()) << written.error().text();
        return *list;
    }
    // A row written past the trigger that clears marks, as no writer of the program can.
    void write_unseen(const std::string& sql) {
        auto paused = TriggerPause::begin(db());
        ASSERT_TRUE(paused.has_value());
        exec(sql);
    }
    static std::vector<DictionaryTerm> without_creation_times(std::vector<DictionaryTerm> rows) {
        for (auto& row : rows) row.created_at.clear();
        return rows;
    }
    std::vector<DictionaryTerm> over_lists() { return without_creation_times(load_active_rows_over_lists(db()).value()); }
    std::vector<DictionaryTerm> full_read() { return without_creation_times(load_active_dictionary_terms(db()).value()); }
    static std::string alternatives_of(const std::vector<DictionaryTerm>& rows, const std::string& id) {
        for (const auto& row : rows) {
            if (row.id == id) return row.alternatives.empty() ? "" : row.alternatives.front();
        }
        return "(none)";
    }

    mt::testing::TemporaryFolder folder;
    std::shared_ptr<Database> database;
};

TEST_F(ListedRowReader, GivesTheFullReadsRowsOverTheRealEditionWithTheUsersChanges) {
    const auto healthcare = preload("healthcare");
    preload("legal");
    ASSERT_GT(healthcare.size(), 60u);
    const auto& tied = healthcare[10];
    const auto& edited = healthcare[20];
    const auto& respecified = healthcare[30];
    const auto& deleted = healthcare[40];
    const auto& switched_off = healthcare[50];
    const auto& in_active_set = healthcare[60];
    exec("INSERT INTO vocab_sets (name, active, created_at) VALUES ('Off', 0, 'now'), ('On', 1, 'now')");
    exec("INSERT INTO dictionary (id, term, alternatives, created_at, vocab_set) VALUES"
         " ('user-1', 'Zenpep', '[\"zen pep\"]', 'now', ''),"
         " ('user-2', '" + tied.term + "', '[\"my own\"]', 'now', ''),"
         " ('user-3', 'Offterm', '[\"of term\"]', 'now', 'Off'),"
         " ('user-4', 'Onterm', '[\"on term\"]', 'now', 'On'),"
         " ('user-5', 'Aardvark', '[]', 'now', '')");
    exec("UPDATE dictionary SET alternatives = '[\"changed\"]', user_modified = 1 WHERE id = '" + edited.id + "'");
    exec("UPDATE dictionary SET specialty = 'surgery' WHERE id = '" + respecified.id + "'");
    exec("DELETE FROM dictionary WHERE id = '" + deleted.id + "'");
    exec("UPDATE dictionary SET vocab_set = 'Off' WHERE id = '" + switched_off.id + "'");
    exec("UPDATE dictionary SET vocab_set = 'On' WHERE id = '" + in_active_set.id + "'");

    const auto over = over_lists();
    const auto full = full_read();
    ASSERT_EQ(over.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) ASSERT_EQ(over[i], full[i]) << "row " << i;
    EXPECT_EQ(alternatives_of(over, edited.id), "changed");
    EXPECT_EQ(alternatives_of(over, deleted.id), "(none)");
    EXPECT_EQ(alternatives_of(over, switched_off.id), "(none)");
    EXPECT_EQ(alternatives_of(over, "user-3"), "(none)");
    EXPECT_EQ(alternatives_of(over, "user-4"), "on term");
}

TEST_F(ListedRowReader, TakesMarkedRowsFromTheListsUnlessTheMarksCannotBeTrusted) {
    const auto legal = preload("legal");
    ASSERT_GE(legal.size(), 3u);
    const std::string& unseen = legal[0].id;
    exec("INSERT INTO dictionary (id, term, alternatives, created_at) VALUES ('user-1', 'Mine', '[\"myne\"]', 'now')");
    write_unseen("UPDATE dictionary SET alternatives = '[\"unseen\"]' WHERE id = '" + unseen + "'");
    const std::string listed = legal[0].alternatives.empty() ? "" : legal[0].alternatives.front();
    EXPECT_EQ(alternatives_of(over_lists(), unseen), listed);
    EXPECT_EQ(alternatives_of(full_read(), unseen), "unseen");

    const std::string key = listed_rows_meta_key("legal");
    const std::string fingerprint = get_meta(db(), key).value().value();
    struct Case {
        const char* name;
        std::string apply;
        std::string undo;
    } cases[] = {
        {"marks made against another list", "UPDATE mt_meta SET value = 'other' WHERE key = '" + key + "'",
         "UPDATE mt_meta SET value = '" + fingerprint + "' WHERE key = '" + key + "'"},
        {"marks of no edition", "INSERT INTO mt_meta (key, value) VALUES ('listed_rows:general', 'x')",
         "DELETE FROM mt_meta WHERE key = 'listed_rows:general'"},
        {"a marked row no list holds", "UPDATE dictionary SET as_listed = 1 WHERE id = 'user-1'",
         "UPDATE dictionary SET as_listed = 0 WHERE id = 'user-1'"},
    };
    // Read apart, the whole list is left unread but for its rows with alternatives.
    const auto whole = load_active_rows_apart(db()).value();
    EXPECT_EQ(whole.whole_lists, std::vector<std::string_view>{"legal"});
    ASSERT_EQ(whole.others.size(), 1u);
    EXPECT_EQ(whole.others[0].id, "user-1");
    std::vector<DictionaryTerm> carrying;
    for (const auto& row : legal) {
        if (!row.alternatives.empty()) carrying.push_back(row);
    }
    EXPECT_EQ(without_creation_times(whole.listed_with_alternatives), without_creation_times(carrying));
    for (const auto& c : cases) {
        write_unseen(c.apply);
        EXPECT_EQ(over_lists(), full_read()) << c.name;
        EXPECT_EQ(alternatives_of(over_lists(), unseen), "unseen") << c.name;
        const auto apart = load_active_rows_apart(db()).value();
        EXPECT_TRUE(apart.whole_lists.empty() && apart.listed_with_alternatives.empty()) << c.name;
        EXPECT_EQ(without_creation_times(apart.others), full_read()) << c.name;
        write_unseen(c.undo);
        EXPECT_EQ(alternatives_of(over_lists(), unseen), listed) << c.name;
    }

    // A deleted built-in row leaves the others to the lists.
    exec("DELETE FROM dictionary WHERE id = '" + legal[1].id + "'");
    EXPECT_EQ(alternatives_of(over_lists(), unseen), listed);
    EXPECT_EQ(alternatives_of(over_lists(), legal[1].id), "(none)");
    EXPECT_EQ(alternatives_of(over_lists(), "user-1"), "myne");
    EXPECT_TRUE(load_active_rows_apart(db()).value().whole_lists.empty());
}

}  // namespace
}  // namespace mt::services::terms
