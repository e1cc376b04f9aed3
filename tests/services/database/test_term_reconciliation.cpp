#include "database_test_support.h"
#include "services/database/meta.h"
#include "services/database/term_ids.h"
#include "services/database/term_reconciliation.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using Rows = std::vector<std::string>;

DictionaryTerm built_in(const std::string& term, std::vector<std::string> alternatives = {},
                        bool use_in_prompt = true, const std::string& specialty = "general") {
    return DictionaryTerm{.id = stable_term_id(term, "legal"),
                          .term = term,
                          .alternatives = std::move(alternatives),
                          .category = "legal",
                          .use_in_prompt = use_in_prompt,
                          .specialty = specialty,
                          .created_at = "2025-01-01T00:00:00+00:00"};
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

class Reconciliation : public testing::DatabaseTest {
  protected:
    void add_row(const std::string& id, const std::string& term, const std::string& user_modified,
                 const std::string& alternatives = "[]") {
        exec("INSERT INTO dictionary (id, term, alternatives, created_at, user_modified) VALUES (" +
             quoted(id) + ", " + quoted(term) + ", " + quoted(alternatives) + ", 'old', " +
             user_modified + ");");
    }
    std::uint64_t reconcile(const std::vector<DictionaryTerm>& terms, std::string* log = nullptr) {
        std::uint64_t count = 0;
        const std::string output = testing::capture_log([&] {
            auto result = reconcile_edition_terms(db(), "legal", terms);
            ASSERT_TRUE(result.has_value()) << result.error().text();
            count = *result;
        });
        if (log) *log = output;
        return count;
    }
    Rows dictionary() {
        return rows("SELECT id, term, user_modified FROM dictionary ORDER BY rowid");
    }
    std::int64_t version() { return integer("SELECT version FROM dictionary_version"); }
};

TEST_F(Reconciliation, MovesOldIdsOnceAndLeavesOtherIdsAlone) {
    const std::string alpha_old = legacy_term_id("Alpha", "legal");
    const std::string beta_old = legacy_term_id("Beta", "legal");
    std::string upper = stable_term_id("Gamma", "legal");
    for (std::size_t i = 6; i < upper.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(upper[i]));
    add_row(alpha_old, "Alpha", "NULL");
    add_row(beta_old, "Beta (edited)", "0");             // the user changed the built-in term text
    add_row("legal-0123456789abcdef", "Delta", "NULL");  // old form, not in today's list
    add_row(upper, "Gamma", "1");
    add_row("legal-123", "Short", "0");  // edition prefix, not an edition id
    add_row("user-7", "Mine", "0");

    std::string log;
    reconcile({built_in("Alpha"), built_in("Beta"), built_in("Gamma")}, &log);
    EXPECT_NE(log.find("Dictionary id migration for legal: 4 rows moved to stable ids"),
              std::string::npos)
        << log;
    EXPECT_EQ(dictionary(), (Rows{
                                quoted(stable_term_id("Alpha", "legal")) + "|'Alpha'|0",
                                quoted(stable_term_id("Beta", "legal")) + "|'Beta (edited)'|1",
                                quoted(stable_term_id("Delta", "legal")) + "|'Delta'|0",
                                quoted(stable_term_id("Gamma", "legal")) + "|'Gamma'|1",
                                "'legal-123'|'Short'|0",
                                "'user-7'|'Mine'|0",
                            }));
    auto marker = get_meta(db(), "dictionary_ids_v2:legal");
    ASSERT_TRUE(marker.has_value() && marker->has_value());
    EXPECT_TRUE(marker->value().ends_with("+00:00"));

    // The move is done for good: a row in the old form added later stays where it is.
    add_row(legacy_term_id("Epsilon", "legal"), "Epsilon", "0");
    reconcile({built_in("Epsilon")}, &log);
    EXPECT_EQ(log.find("moved to stable ids"), std::string::npos);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary WHERE id = " +
                      quoted(legacy_term_id("Epsilon", "legal"))),
              1);
}

// Two rows that want the same stable id: an edited row is never the one dropped.
TEST_F(Reconciliation, CollisionsKeepTheEditedRow) {
    struct Case {
        const char* name;
        bool first_edited;   // a row already at the stable id, or moved there first
        bool second_edited;  // an old row arriving later
        bool first_is_stable;
        Rows expected;
    };
    const std::string stable = quoted(stable_term_id("Alpha", "legal"));
    const Case cases[] = {
        {"both unedited: the first keeps the id", false, false, false, {stable + "|'first'|0"}},
        {"edited arrival replaces unedited holder", false, true, false, {stable + "|'second'|1"}},
        {"edited holder stays, unedited arrival dropped",
         true,
         false,
         false,
         {stable + "|'first'|1"}},
        {"both edited: both stay",
         true,
         true,
         false,
         {stable + "|'first'|1", "'legal-0123456789abcdef'|'second'|1"}},
        {"edited old row takes the id from an unedited stable row",
         false,
         true,
         true,
         {stable + "|'second'|1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM dictionary; DELETE FROM mt_meta;");
        const std::string first_id =
            c.first_is_stable ? stable_term_id("Alpha", "legal") : legacy_term_id("Alpha", "legal");
        // Terms are told apart by a note in the alternatives, since both carry the text Alpha.
        add_row(first_id, "Alpha", c.first_edited ? "1" : "0", "[\"first\"]");
        add_row("legal-0123456789abcdef", "Alpha", c.second_edited ? "1" : "0", "[\"second\"]");
        reconcile({});
        EXPECT_EQ(rows("SELECT id, json_extract(alternatives, '$[0]'), user_modified FROM "
                       "dictionary ORDER BY rowid"),
                  c.expected);
    }
}

TEST_F(Reconciliation, WritesTermsAroundTombstonesAndUserEdits) {
    const DictionaryTerm kept = built_in("Habeas corpus", {"hay bias corpus"}, true, "courts");
    const DictionaryTerm edited = built_in("Voir dire", {"new alt"}, false, "trial");
    const DictionaryTerm deleted = built_in("Certiorari");
    const DictionaryTerm deleted_elsewhere = built_in("Mandamus");
    add_row(edited.id, "Voir dire", "1", "[\"user alt\"]");
    exec("INSERT INTO dictionary_tombstones VALUES (" + quoted(deleted.id) + ", 'legal', 'c'), (" +
         quoted(deleted_elsewhere.id) + ", 'learned', 'c');");
    reconcile({});  // phase 1 done, so the next calls only write

    const std::int64_t before = version();
    EXPECT_EQ(reconcile({kept, edited, deleted, deleted_elsewhere}), 2u);
    EXPECT_EQ(
        rows("SELECT id, term, alternatives, category, use_in_prompt, specialty, "
             "created_at, user_modified, vocab_set, pack_id FROM dictionary ORDER BY term"),
        (Rows{
            quoted(kept.id) + "|'Habeas corpus'|'[\"hay bias corpus\"]'|'legal'|1|'courts'|"
                              "'2025-01-01T00:00:00+00:00'|0|''|''",
            quoted(edited.id) + "|'Voir dire'|'[\"user alt\"]'|'general'|1|'general'|'old'|1|''|''",
        }));
    EXPECT_EQ(version(), before + 1);  // one insert; the edited row's update did not fire

    // Idempotent for the rows; a row that already holds the list's values is not written
    // again, so the version stays, while the count still takes in every term.
    const Rows after_first = rows("SELECT * FROM dictionary ORDER BY id");
    EXPECT_EQ(reconcile({kept, edited, deleted, deleted_elsewhere}), 2u);
    EXPECT_EQ(rows("SELECT * FROM dictionary ORDER BY id"), after_first);
    EXPECT_EQ(version(), before + 1);
}

// Only rows whose stored values differ from the list's are written, and the version rises once
// for each; what a row holds decides, also for a list that names one id twice (the last entry
// wins, as when every entry ran its statement) and for values of a type the list never writes.
TEST_F(Reconciliation, RewritesOnlyRowsThatDifferFromTheList) {
    const DictionaryTerm same = built_in("Estoppel", {"a stop pull"}, true, "courts");
    const DictionaryTerm moved = built_in("Laches", {"latches"}, false, "equity");
    const DictionaryTerm odd = built_in("Tort", {}, false, "general");
    reconcile({same, moved, odd});
    exec("UPDATE dictionary SET alternatives = '[\"latches\", \"old\"]' WHERE term = 'Laches';");
    exec("UPDATE dictionary SET use_in_prompt = 'no' WHERE term = 'Tort';");  // text, not 0 or 1
    const std::int64_t before = version();

    DictionaryTerm first = same;
    first.specialty = "first";
    EXPECT_EQ(reconcile({first, same, moved, odd}), 4u);
    EXPECT_EQ(rows("SELECT term, alternatives, use_in_prompt, typeof(use_in_prompt), specialty "
                   "FROM dictionary ORDER BY term"),
              (Rows{"'Estoppel'|'[\"a stop pull\"]'|1|'integer'|'courts'",
                    "'Laches'|'[\"latches\"]'|0|'integer'|'equity'",
                    "'Tort'|'[]'|0|'integer'|'general'"}));
    EXPECT_EQ(version(), before + 4);  // Estoppel twice, Laches and Tort once each

    EXPECT_EQ(reconcile({same, moved, odd}), 3u);
    EXPECT_EQ(version(), before + 4);
}

TEST_F(Reconciliation, EmptyListStillMovesOldRows) {
    add_row(legacy_term_id("Alpha", "legal"), "Alpha", "0");
    EXPECT_EQ(reconcile({}), 0u);
    EXPECT_EQ(dictionary(), Rows{quoted(stable_term_id("Alpha", "legal")) + "|'Alpha'|0"});
    EXPECT_TRUE(get_meta(db(), "dictionary_ids_v2:legal").value().has_value());
    EXPECT_FALSE(get_meta(db(), "dictionary_ids_v2:finance").value().has_value());
}

TEST_F(Reconciliation, FailedMoveLeavesNoTraceAndWritesNothing) {
    add_row(legacy_term_id("Alpha", "legal"), "Alpha", "0");
    exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON dictionary "
        "BEGIN SELECT RAISE(ABORT, 'dictionary is locked'); END;");
    const Rows before = dictionary();
    auto result = reconcile_edition_terms(db(), "legal", {built_in("Beta")});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "Query error: dictionary is locked");
    EXPECT_EQ(dictionary(), before);
    EXPECT_FALSE(get_meta(db(), "dictionary_ids_v2:legal").value().has_value());

    exec("DROP TRIGGER refuse;");
    EXPECT_EQ(reconcile({built_in("Beta")}), 1u);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary"), 2);
}

TEST_F(Reconciliation, FailingTermIsLoggedByLengthAndSkipped) {
    // The list is written with the table's triggers paused, so the insert is refused by an index
    // the test adds: a user row already holds the term, and the term must be unique.
    reconcile({});
    add_row("user-1", "Señoría", "0");
    exec("CREATE UNIQUE INDEX refuse ON dictionary (term) WHERE term = 'Señoría';");
    std::string log;
    EXPECT_EQ(reconcile({built_in("Alpha"), built_in("Señoría"), built_in("Beta")}, &log), 2u);
    EXPECT_NE(log.find("Failed to insert dictionary term (7 chars): UNIQUE constraint failed"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Señoría"), std::string::npos);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary"), 3);
}

}  // namespace
}  // namespace mt::services
