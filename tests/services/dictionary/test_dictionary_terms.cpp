// Terms added, edited and deleted from the dictionary page, with their tombstones and stamps.
#include "dictionary_fixture.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/terms/dictionary_stamp.h"

#include <gmock/gmock.h>

namespace mt::services::dictionary::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Adds two helpers to the database fixture. Rows go in by raw SQL, so a test chooses ids,
// categories and sets freely instead of taking what the add call assigns.
class DictionaryTerms : public DictionaryTest {
  public:
    std::vector<std::string> tombstones() {
        return rows("SELECT id || '|' || category FROM dictionary_tombstones ORDER BY id");
    }
    // The values are pasted into the SQL text, so none may hold a single quote. The fixed
    // specialty 'cardiology' and created_at 'then' are there to be found again: the edit test
    // checks that both survive an update.
    void row(const std::string& id, const std::string& term, const std::string& category,
             const std::string& set = "", int edited = 0) {
        exec("INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
             "created_at, user_modified, vocab_set) VALUES ('" + id + "', '" + term + "', '[]', '" +
             category + "', 1, 'cardiology', 'then', " + std::to_string(edited) + ", '" + set + "')");
    }
};

TEST_F(DictionaryTerms, AddResolvesTheSetAndKeepsRepeats) {
    exec("INSERT INTO vocab_sets (name, active, created_at) VALUES ('Cardiology', 1, 'c')");
    // No set, an empty name and a name of blanks mean the same: the term belongs to no set, which
    // is stored as an empty vocab_set.
    const std::optional<std::string> set_names[] = {std::nullopt, "", "  \t"};
    for (const auto& set : set_names) {
        auto added = add_dictionary_term(links().with_database, "stent", {"stint"}, "general", true, set);
        ASSERT_TRUE(added) << added.error();
        EXPECT_EQ(added->vocab_set, "");
        // The form of a random UUID: the 4 opening the third group is its version, and 8, 9, a or
        // b opening the fourth its variant. Such an id never looks like a built-in or learned one,
        // so deleting it calls for no tombstone by its form.
        EXPECT_THAT(added->id, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
        EXPECT_EQ(added->specialty, "general");
    }
    // The name is trimmed and matched without regard to case, and the row takes the spelling
    // stored in vocab_sets.
    auto in_set = add_dictionary_term(links().with_database, "stent", {}, "general", true, " cardiology ");
    ASSERT_TRUE(in_set);
    EXPECT_EQ(in_set->vocab_set, "Cardiology");
    // Three adds without a set and one inside Cardiology make four rows: a repeated term is
    // neither merged nor refused.
    EXPECT_EQ(integer("SELECT COUNT(DISTINCT id) FROM dictionary WHERE term = 'stent'"), 4);

    // An unknown set is an error, not a request to create one. The message carries the trimmed
    // name, and the term is not written.
    auto unknown = add_dictionary_term(links().with_database, "x", {}, "general", true, "  Renal ");
    EXPECT_EQ(unknown.error(), "There is no vocabulary set called Renal.");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary WHERE term = 'x'"), 0);
}

TEST_F(DictionaryTerms, EditMarksTheRowAndKeepsBuiltInTermsOutOfSets) {
    exec("INSERT INTO vocab_sets (name, active, created_at) VALUES ('Cardiology', 1, 'c')");
    // An id of this form, the edition and 16 hex digits, marks a built-in term. The raw insert
    // puts it in a set, a state the edits below first keep and then clear.
    row("healthcare-00000000000000aa", "stent", "healthcare", "Cardiology");
    row("learned-Xarelto", "Xarelto", "general");
    const auto with = links().with_database;
    // A set of nullopt leaves the row's set alone. The edit raises user_modified from 0 to 1 and
    // leaves specialty and created_at as they were.
    ASSERT_TRUE(update_dictionary_term(with, "healthcare-00000000000000aa", "Stent", {"stint"}, "healthcare", false, std::nullopt));
    EXPECT_THAT(rows("SELECT term || '|' || alternatives || '|' || use_in_prompt || '|' || specialty || '|' || "
                     "created_at || '|' || user_modified || '|' || vocab_set FROM dictionary WHERE id LIKE 'health%'"),
                ElementsAre("Stent|[\"stint\"]|0|cardiology|then|1|Cardiology"));
    // Naming a set for a built-in term does not file it there, although Cardiology exists: the row
    // ends up in no set at all, losing the one it had.
    ASSERT_TRUE(update_dictionary_term(with, "healthcare-00000000000000aa", "Stent", {}, "healthcare", true, "cardiology"));
    EXPECT_EQ(rows("SELECT vocab_set FROM dictionary WHERE id LIKE 'health%'"), std::vector<std::string>{""});
    // A learned id is not bound by that rule and joins the set, again under the stored spelling.
    ASSERT_TRUE(update_dictionary_term(with, "learned-Xarelto", "Xarelto", {}, "general", true, "CARDIOLOGY"));
    EXPECT_EQ(rows("SELECT vocab_set FROM dictionary WHERE id = 'learned-Xarelto'"), std::vector<std::string>{"Cardiology"});

    // An edit never creates a row: an id that is not in the table is an error naming it.
    EXPECT_EQ(update_dictionary_term(with, "nope", "a", {}, "general", true, std::nullopt).error(), "Term not found: nope");
    EXPECT_EQ(update_dictionary_term(with, "learned-Xarelto", "a", {}, "general", true, "Renal").error(),
              "There is no vocabulary set called Renal.");
}

// The tombstone's category comes from the form of the id alone.
TEST_F(DictionaryTerms, DeleteWritesTheTombstoneTheIdCalls) {
    struct Case {
        std::string id;
        std::optional<std::string> tombstone;
    } cases[] = {
        {"healthcare-0123456789abcdef", "healthcare"},  // a "general" row still counts by its id
        {"legal-0123456789ABCDEF", "legal"},
        {"healthcare-0123456789abcde", std::nullopt},    // 15 digits: a user id
        {"healthcare-0123456789abcdef0", std::nullopt},  // 17 digits
        {"learned-blood thinner", "learned"},
        {"3f2a8c1e-5b7d-4e9f-8a6b-1c2d3e4f5a6b", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each row is filed under "general", so a category found in a tombstone can only have come
        // from the id.
        row(c.id, "term", "general");
        auto deleted = delete_dictionary_term(links().with_database, c.id);
        ASSERT_TRUE(deleted) << deleted.error();
        EXPECT_TRUE(*deleted) << c.id;
        // No row here means no tombstone, which is compared as nullopt.
        const auto written = rows("SELECT category FROM dictionary_tombstones WHERE id = '" + c.id + "'");
        EXPECT_EQ(written.empty() ? std::nullopt : std::optional(written.front()), c.tombstone) << c.id;
    }
    // Deleting an id that is not there succeeds and answers false; it is not an error.
    EXPECT_FALSE(*delete_dictionary_term(links().with_database, "unknown"));
    // One each for the healthcare, legal and learned ids. The other three cases and the unknown id
    // left none.
    EXPECT_EQ(tombstones().size(), 3u);
}

TEST_F(DictionaryTerms, DeletingATaughtUserTermRemovesItsLearnedTarget) {
    const auto with = links().with_database;
    // The id has no built-in or learned form, so a tombstone in this test can only come from the
    // learning target that shares the term's spelling.
    row("user-1", "Xarelto", "general");
    exec("INSERT INTO correction_candidates (original, corrected, occurrence_count, created_at, updated_at) "
         "VALUES ('zarelto', 'Xarelto', 2, 'c', 'u')");
    // At two occurrences the target is still pending, one short of the three that make it learned.
    ASSERT_TRUE(delete_dictionary_term(with, "user-1"));
    EXPECT_TRUE(tombstones().empty()) << "a pending target leaves no tombstone";

    // The blanks around the term do not hide the target: the spelling is trimmed before it is
    // looked up.
    row("user-2", "  Xarelto ", "general");
    // This relies on the candidate having outlived the first delete; with three occurrences it now
    // counts as learned.
    exec("UPDATE correction_candidates SET occurrence_count = 3");
    ASSERT_TRUE(delete_dictionary_term(with, "user-2"));
    EXPECT_THAT(tombstones(), ElementsAre("learned-Xarelto|learned"));
}

// The row's category picks what is deleted, while the id decides the tombstone. So user-1 goes
// from "healthcare" without one, and the built-in id filed under "general" leaves one for
// healthcare.
TEST_F(DictionaryTerms, DeleteByCategoryTombstonesByTheIdsEdition) {
    row("user-1", "a", "healthcare");
    row("healthcare-0123456789abcdef", "b", "general");
    auto deleted = delete_dictionary_by_category(links().with_database, "healthcare");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(*deleted, 1);
    EXPECT_TRUE(tombstones().empty());
    EXPECT_EQ(*delete_dictionary_by_category(links().with_database, "general"), 1);
    EXPECT_THAT(tombstones(), ElementsAre("healthcare-0123456789abcdef|healthcare"));
}

TEST_F(DictionaryTerms, AFailedDeleteChangesNothing) {
    row("healthcare-0123456789abcdef", "b", "general");
    // The trigger makes the DELETE itself fail, and its text comes back at the end of each error.
    // A tombstone left behind would mark as deleted a term that is still in the table, so both
    // writes must stand or fall together.
    exec("CREATE TRIGGER refuse BEFORE DELETE ON dictionary BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(delete_dictionary_term(links().with_database, "healthcare-0123456789abcdef").error(),
              "Failed to delete term: Query error: refused");
    EXPECT_EQ(delete_dictionary_by_category(links().with_database, "general").error(),
              "Failed to delete terms by category: Query error: refused");
    EXPECT_TRUE(tombstones().empty());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary"), 1);
}

TEST_F(DictionaryTerms, AddThenDeleteRaisesTheVersionTwice) {
    // One row stays throughout, so the count goes from 1 to 2 and back to 1, and the highest rowid
    // returns to where it was.
    row("user-0", "kept", "general");
    const auto before = *terms::read_dictionary_stamp(db());
    auto added = add_dictionary_term(links().with_database, "x", {}, "general", true, std::nullopt);
    ASSERT_TRUE(added);
    ASSERT_TRUE(delete_dictionary_term(links().with_database, added->id));
    const auto after = *terms::read_dictionary_stamp(db());
    // The add and the delete each raise the version by one. With count and rowid back at their old
    // values, the version alone shows that the dictionary was touched.
    EXPECT_EQ(after.version, before.version + 2);
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.max_rowid, before.max_rowid);
    EXPECT_NE(after, before);
}

TEST_F(DictionaryTerms, CorrectionsComeFromActiveTermsOnly) {
    exec("INSERT INTO vocab_sets (name, active, created_at) VALUES ('Off', 0, 'c')");
    // Only the first row counts as active, being in no set. The second is in a set that is
    // switched off, and the third names a set with no row in vocab_sets, which is treated the same
    // way.
    exec("INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, vocab_set) "
         "VALUES ('a', 'metoprolol', '[\"meto prolol\"]', 'general', 1, 'general', 'c', ''),"
         " ('b', 'warfarin', '[\"war farin\"]', 'general', 1, 'general', 'c', 'Off'),"
         " ('c', 'apixaban', '[\"a pix a ban\"]', 'general', 1, 'general', 'c', 'Gone')");
    auto pairs = get_dictionary_corrections(links().with_database);
    ASSERT_TRUE(pairs) << pairs.error();
    ASSERT_EQ(pairs->size(), 1u);
    // A correction runs from the alternative, as misheard, to the term.
    EXPECT_EQ(pairs->front().from, "meto prolol");
    EXPECT_EQ(pairs->front().to, "metoprolol");
}

TEST_F(DictionaryTerms, EveryOperationNeedsAnOpenDatabase) {
    const auto with = closed_links().with_database;
    // The arguments are ordinary ones, so the missing database is what each call has to refuse,
    // and each does so in the same words.
    const std::string errors[] = {
        get_dictionary(with).error(),
        add_dictionary_term(with, "a", {}, "general", true, std::nullopt).error(),
        update_dictionary_term(with, "a", "a", {}, "general", true, std::nullopt).error(),
        delete_dictionary_term(with, "a").error(),
        delete_dictionary_by_category(with, "general").error(),
        get_dictionary_corrections(with).error(),
    };
    for (const auto& error : errors) EXPECT_EQ(error, "Database not initialized");
}

}  // namespace
}  // namespace mt::services::dictionary::testing
