/*
 * Checks the dictionary queries on a real database: how rows become records, which terms are
 * active, how sets are counted and when a term exists elsewhere, and also how transcription rows
 * are mapped. Tests store rows through add or plain SQL, run one query and compare whole records
 * or only their ids. Ids matter as much as contents, since stable_term_id and learned_term_id
 * build the ids by which built-in and learned terms are told apart.
 */
#include "database_test_support.h"
#include "services/database/dictionary_queries.h"
#include "services/database/term_ids.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using Ids = std::vector<std::string>;

// Keeps the order of the records, so a comparison checks the sorting as well as which rows came
// back.
template <class Record>
Ids ids_of(const std::vector<Record>& records) {
    Ids ids;
    for (const auto& record : records) ids.push_back(record.id);
    return ids;
}

class DictionaryQueries : public testing::DatabaseTest {
  protected:
    // Leaves out category, use_in_prompt and specialty, so the table's defaults fill them. The
    // values are pasted into the SQL, so they must not contain a single quote.
    void add(const std::string& id, const std::string& term, int user_modified = 0,
             const std::string& vocab_set = "", const std::string& alternatives = "[]") {
        exec(
            "INSERT INTO dictionary (id, term, alternatives, created_at, user_modified, "
            "vocab_set) VALUES ('" +
            id + "', '" + term + "', '" + alternatives + "', 'c', " +
            std::to_string(user_modified) + ", '" + vocab_set + "');");
    }
};

// Row a has NULL in the columns that allow it, row b has a list that is not JSON and flags above
// 1, and row c has a list of numbers. All three must be returned; a bad list costs only the list,
// not the row.
TEST_F(DictionaryQueries, MapsEveryColumnAndToleratesBadLists) {
    exec(
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
        "created_at, user_modified, vocab_set) VALUES "
        "('a', 'beta', '[\"b1\",\"b2\"]', 'legal', 0, NULL, 't', NULL, 'Set'),"
        "('b', 'Alpha', 'not json', 'general', 7, 'cardio', 't', 2, ''),"
        "('c', 'alpha', '[1,2]', 'general', 1, 'general', 't', 0, '');");
    auto terms = list_dictionary_terms(db());
    ASSERT_TRUE(terms.has_value()) << terms.error().text();
    // Byte order: capitals first.
    EXPECT_EQ(ids_of(*terms), (Ids{"b", "c", "a"}));
    // The NULL specialty reads as "general" and the NULL user_modified as false.
    EXPECT_EQ(terms->at(2), (DictionaryTerm{.id = "a",
                                            .term = "beta",
                                            .alternatives = {"b1", "b2"},
                                            .category = "legal",
                                            .use_in_prompt = false,
                                            .specialty = "general",
                                            .created_at = "t",
                                            .user_modified = false,
                                            .vocab_set = "Set"}));
    EXPECT_TRUE(terms->at(0).alternatives.empty());
    EXPECT_TRUE(terms->at(0).use_in_prompt);
    EXPECT_TRUE(terms->at(0).user_modified);
    EXPECT_TRUE(terms->at(1).alternatives.empty());
}

// One bad row makes the call fail even though the other row reads well; no partial list comes
// back. The column number in the message counts from 0: id, term, alternatives, category.
TEST_F(DictionaryQueries, NullInARequiredColumnFailsTheWholeList) {
    add("a", "fine");
    exec("INSERT INTO dictionary (id, term, category, created_at) VALUES ('b', 'x', NULL, 't');");
    auto terms = list_dictionary_terms(db());
    ASSERT_FALSE(terms.has_value());
    EXPECT_EQ(terms.error().text(),
              "Query error: column 3 (category) holds NULL where text is expected");
}

// One row for each kind of term. The unedited built-in, the row with the LEGAL- prefix and the
// term in the inactive set must be missing; the edited built-in, the learned term and the user's
// own terms stay.
TEST_F(DictionaryQueries, ActiveTermsAreUserTermsAndEditedBuiltInsInActiveSets) {
    const std::string built_in = stable_term_id("Tort", "legal");
    exec(
        "INSERT INTO vocab_sets (name, active, created_at) VALUES ('On', 1, 'c'), ('Off', 0, "
        "'c');");
    add(built_in, "Tort");
    add(stable_term_id("Edited", "healthcare"), "Edited", 1);
    add("LEGAL-not-an-id", "Prefixed");  // left out by the prefix filter, any letter case
    add("user-1", "Mine");
    add("user-2", "In on", 0, "On");
    add("user-3", "In off", 0, "Off");
    add("learned-x", "Learned");
    auto active = list_active_dictionary_terms(db());
    ASSERT_TRUE(active.has_value()) << active.error().text();
    // The order is that of the terms, not the ids: Edited, In on, Learned, Mine.
    EXPECT_EQ(ids_of(*active),
              (Ids{stable_term_id("Edited", "healthcare"), "user-2", "learned-x", "user-1"}));

    // Activating the set brings back user-3 without touching its row, so four terms become five.
    exec("UPDATE vocab_sets SET active = 1 WHERE name = 'Off';");
    EXPECT_EQ(list_active_dictionary_terms(db())->size(), 5u);
}

// A set without terms is still listed, with a count of 0. Set names are matched exactly when
// counting: Alpha gets the two terms stored under that spelling, and the third term counts
// nowhere.
TEST_F(DictionaryQueries, VocabSetsSortIgnoringCaseWithExactCounts) {
    exec(
        "INSERT INTO vocab_sets (name, active, created_at) VALUES ('beta', 0, 'c'), "
        "('Alpha', 1, 'c'), ('alpha2', 1, 'c');");
    add("1", "x", 0, "Alpha");
    add("2", "y", 0, "Alpha");
    add("3", "z", 0, "alpha");  // another name: counts for no set
    auto sets = list_vocab_sets_with_counts(db());
    ASSERT_TRUE(sets.has_value());
    EXPECT_EQ(*sets,
              (std::vector<VocabSet>{{"Alpha", true, 2}, {"alpha2", true, 0}, {"beta", false, 0}}));
}

TEST_F(DictionaryQueries, TermExistsElsewhereIgnoresOwnLearnedRowAndUneditedBuiltIns) {
    add("learned-Zyrtec", "Zyrtec");
    add(stable_term_id("Zyrtec", "healthcare"), "Zyrtec");
    auto exists = term_exists_elsewhere(db(), "zyrtec");
    ASSERT_TRUE(exists.has_value());
    // "zyrtec" has its own learned id, so the capitalised learned row counts here.
    EXPECT_TRUE(*exists);
    // Here learned-Zyrtec is the term's own learned row and the other row is an unedited built-in,
    // so neither counts.
    EXPECT_FALSE(term_exists_elsewhere(db(), "Zyrtec").value());

    // A user's row does count, and it matches although its letter case differs.
    add("user-1", "ZYRTEC");
    EXPECT_TRUE(term_exists_elsewhere(db(), "Zyrtec").value());
}

// Ends are trimmed and each run of white space becomes one space, with tabs and no-break spaces
// included. Letter case is kept, so "Zyrtec" and "zyrtec" have different learned ids.
TEST(LearnedTermIds, NormaliseWhiteSpaceOnly) {
    EXPECT_EQ(learned_term_id("  Two\t words  "), "learned-Two words");
    EXPECT_EQ(learned_term_id("no\u00a0 break"), "learned-no break");
    EXPECT_EQ(learned_term_id("Mixed CASE"), "learned-Mixed CASE");
    EXPECT_EQ(normalize_spaces("   "), "");
}

// A whole number in audio_length_secs reads as 3.0, a NULL target_app as an empty string, and tags
// that are not JSON as an empty list.
TEST_F(DictionaryQueries, TranscriptionRowsMapTagsAndApplication) {
    exec(
        "INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, "
        "created_at, updated_at, is_favorite, tags, target_app) VALUES "
        "('a', 'x', 'live', 5, 3, 'c', 'u', 1, '[\"t\"]', NULL),"
        "('b', 'y', 'file', 6, 2.5, 'd', 'v', 0, 'oops', 'Word');");
    auto statement =
        db().prepare(std::string(kTranscriptionColumns) + "FROM transcriptions ORDER BY id");
    ASSERT_TRUE(statement.has_value());
    auto records = collect_rows<TranscriptionRecord>(*statement, map_transcription_row);
    ASSERT_TRUE(records.has_value()) << records.error().text();
    EXPECT_EQ(records->at(0),
              (TranscriptionRecord{"a", "x", "live", 5, 3.0, "c", "u", true, {"t"}, ""}));
    EXPECT_EQ(records->at(1).tags, std::vector<std::string>{});
    EXPECT_EQ(records->at(1).target_app, "Word");

    // NULL tags are an error, unlike unreadable ones, and fail the whole collection.
    exec("UPDATE transcriptions SET tags = NULL WHERE id = 'b';");
    statement = db().prepare(std::string(kTranscriptionColumns) + "FROM transcriptions");
    EXPECT_FALSE(collect_rows<TranscriptionRecord>(*statement, map_transcription_row).has_value());
}

}  // namespace
}  // namespace mt::services
