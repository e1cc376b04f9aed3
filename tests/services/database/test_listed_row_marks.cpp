// The marks of the built-in rows that still hold their list's rows: set by the reconciliation,
// cleared by any change of a marked row's content, and brought to a file of the older shape.
#include "database_test_support.h"
#include "services/database/listed_row_marks.h"
#include "services/database/meta.h"
#include "services/database/term_ids.h"
#include "services/database/term_reconciliation.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace mt::services {
namespace {

using Rows = std::vector<std::string>;

// The id is derived from the term and the edition, as in id_of below, so rows written by the
// reconciliation can be found again by it. Apart from the id, two rows differ only in term and
// alternatives.
DictionaryTerm listed(const std::string& term, std::vector<std::string> alternatives = {}) {
    return DictionaryTerm{.id = stable_term_id(term, "legal"),
                          .term = term,
                          .alternatives = std::move(alternatives),
                          .category = "legal",
                          .use_in_prompt = true,
                          .specialty = "general",
                          .created_at = "2025-01-01T00:00:00+00:00"};
}

// Beta has no alternatives, so the tests also cover a listed row whose alternatives are empty.
const std::vector<DictionaryTerm> kList{listed("Alpha", {"alfa"}), listed("Beta"), listed("Gamma", {"gama"})};

class ListedRowMarks : public testing::DatabaseTest {
  protected:
    // The edition matches the one in the ids and in the meta key. A failed ASSERT leaves only this
    // helper, so the test itself runs on.
    void reconcile(const std::vector<DictionaryTerm>& list) {
        auto result = reconcile_edition_terms(db(), "legal", list);
        ASSERT_TRUE(result.has_value()) << result.error().text();
    }
    // term|as_listed of every row, by term.
    Rows marks() { return rows("SELECT term, as_listed FROM dictionary ORDER BY term"); }
    std::string id_of(const std::string& term) { return stable_term_id(term, "legal"); }
};

// The user's own row is not in the list: it survives the reconciliation and stays unmarked. The
// fingerprint stored under the edition's key tells which list the marks were made against.
TEST_F(ListedRowMarks, TheReconciliationMarksTheRowsThatHoldTheirListRow) {
    exec("INSERT INTO dictionary (id, term, created_at) VALUES ('user-1', 'Mine', 'now')");
    reconcile(kList);
    EXPECT_EQ(marks(), (Rows{"'Alpha'|1", "'Beta'|1", "'Gamma'|1", "'Mine'|0"}));
    EXPECT_EQ(get_meta(db(), listed_rows_meta_key("legal")).value(), listed_rows_fingerprint(kList));
}

TEST_F(ListedRowMarks, AnyChangeOfAMarkedRowsContentClearsItsMark) {
    // Each entry is the SET part of an UPDATE. The last one changes the id itself, which is why
    // the statements below also look for "user-beta".
    const std::string changes[] = {
        "term = 'Beta2'",          "alternatives = '[\"bta\"]'", "category = 'general'",
        "use_in_prompt = 0",       "specialty = 'tax'",          "user_modified = 1",
        "vocab_set = 'Set'",       "id = 'user-beta'",
    };
    for (const auto& change : changes) {
        // Starting again from an empty table matters because a row with the user's flag would not
        // be put back by the reconciliation alone.
        exec("DELETE FROM dictionary");
        reconcile(kList);
        exec("UPDATE dictionary SET " + change + " WHERE id = '" + id_of("Beta") + "' OR id = 'user-beta'");
        // Three rows are marked after the reconciliation and one is changed, so two must be left;
        // a trigger that cleared too many marks would show here.
        EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary WHERE as_listed = 1"), 2) << change;
        // The pattern finds the row under its old term and as Beta2, and the id finds it after the
        // change of id.
        EXPECT_EQ(integer("SELECT as_listed FROM dictionary WHERE term LIKE 'Beta%' OR id = 'user-beta'"), 0)
            << change;
    }
    // The creation time is no part of what a correction reads: its change keeps the mark.
    exec("UPDATE dictionary SET created_at = 'later' WHERE id = '" + id_of("Alpha") + "'");
    EXPECT_EQ(integer("SELECT as_listed FROM dictionary WHERE id = '" + id_of("Alpha") + "'"), 1);
}

TEST_F(ListedRowMarks, TheNextReconciliationMarksOnlyRowsThatHoldTheListRowAgain) {
    reconcile(kList);
    // Put back as listed without the user's flag, and changed by the user.
    exec("UPDATE dictionary SET alternatives = '[\"x\"]' WHERE id = '" + id_of("Alpha") + "'");
    // Alpha and Gamma get the same new alternatives; only the flag differs. It makes the
    // reconciliation leave Gamma alone, while Alpha gets its listed alternatives and its mark
    // back.
    exec("UPDATE dictionary SET alternatives = '[\"x\"]', user_modified = 1 WHERE id = '" + id_of("Gamma") + "'");
    EXPECT_EQ(marks(), (Rows{"'Alpha'|0", "'Beta'|1", "'Gamma'|0"}));
    reconcile(kList);
    EXPECT_EQ(marks(), (Rows{"'Alpha'|1", "'Beta'|1", "'Gamma'|0"}));
}

TEST_F(ListedRowMarks, AnotherListTakesTheMarksOfRowsItNoLongerHolds) {
    reconcile(kList);
    // Alpha gains an alternative, Beta is dropped and Gamma stays the same, so the new list covers
    // a changed, a missing and an equal row.
    const std::vector<DictionaryTerm> next{listed("Alpha", {"alfa", "alpa"}), listed("Gamma", {"gama"})};
    reconcile(next);
    // Beta stays in the file but is no row of the list the marks are now made against.
    EXPECT_EQ(marks(), (Rows{"'Alpha'|1", "'Beta'|0", "'Gamma'|1"}));
    EXPECT_EQ(get_meta(db(), listed_rows_meta_key("legal")).value(), listed_rows_fingerprint(next));
    // Two lists must not share a fingerprint here, or the stored value could not tell that the
    // marks belong to the newer one.
    EXPECT_NE(listed_rows_fingerprint(next), listed_rows_fingerprint(kList));
}

TEST_F(ListedRowMarks, AFileOfTheOlderShapeKeepsItsRowsAndIsMarkedAtItsNextReconciliation) {
    // The connection is closed before its file is removed, so that the older file can be built at
    // the same path from nothing.
    database_.reset();
    std::filesystem::remove(file());
    {
        // Plain SQLite calls create the file, since opening it through open_database_file would
        // already bring in the column this test needs to be absent.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
        // The table has no as_listed column. Alpha equals its list row, Beta was edited by the
        // user, Gamma is absent, and "user-1" belongs to the user.
        const std::string old_shape =
            "CREATE TABLE dictionary (id TEXT PRIMARY KEY, term TEXT NOT NULL, alternatives TEXT DEFAULT '[]',"
            " category TEXT DEFAULT 'general', use_in_prompt INTEGER DEFAULT 1, specialty TEXT DEFAULT 'general',"
            " created_at TEXT NOT NULL, user_modified INTEGER DEFAULT 0, vocab_set TEXT NOT NULL DEFAULT '',"
            " pack_id TEXT NOT NULL DEFAULT '');"
            "INSERT INTO dictionary (id, term, alternatives, category, created_at, user_modified) VALUES"
            " ('" + id_of("Alpha") + "', 'Alpha', '[\"alfa\"]', 'legal', 'old', 0),"
            " ('" + id_of("Beta") + "', 'Beta', '[\"bta\"]', 'legal', 'old', 1),"
            " ('user-1', 'Mine', '[\"myne\"]', 'general', 'old', 0);";
        ASSERT_EQ(sqlite3_exec(raw, old_shape.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    // This open adds the column with 0 in the existing rows and leaves their content unchanged.
    auto opened = open_database_file(file().string(), false);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    database_ = std::move(*opened);
    // Until its edition is reconciled every row is read from the file.
    EXPECT_EQ(rows("SELECT term, alternatives, user_modified, as_listed FROM dictionary ORDER BY term"),
              (Rows{"'Alpha'|'[\"alfa\"]'|0|0", "'Beta'|'[\"bta\"]'|1|0", "'Mine'|'[\"myne\"]'|0|0"}));
    // The read succeeds but finds no value: without a stored fingerprint there is no list that
    // marks could refer to.
    EXPECT_FALSE(get_meta(db(), listed_rows_meta_key("legal")).value().has_value());
    reconcile(kList);
    // Alpha is marked without being changed, Gamma is inserted and marked, and Beta keeps the
    // user's "bta" and stays unmarked, as does Mine.
    EXPECT_EQ(rows("SELECT term, alternatives, user_modified, as_listed FROM dictionary ORDER BY term"),
              (Rows{"'Alpha'|'[\"alfa\"]'|0|1", "'Beta'|'[\"bta\"]'|1|0", "'Gamma'|'[\"gama\"]'|0|1",
                    "'Mine'|'[\"myne\"]'|0|0"}));
    // The trigger came with the column.
    exec("UPDATE dictionary SET alternatives = '[]' WHERE term = 'Alpha'");
    EXPECT_EQ(integer("SELECT as_listed FROM dictionary WHERE term = 'Alpha'"), 0);
}

}  // namespace
}  // namespace mt::services
