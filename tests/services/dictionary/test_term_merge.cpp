// Terms from outside: the dictionary merge, the term import around it and the batch addition
// under stable ids.
#include "dictionary_fixture.h"
#include "services/database/term_ids.h"
#include "services/dictionary/batch_addition.h"
#include "services/dictionary/term_import.h"
#include "services/dictionary/term_merge.h"

#include <gmock/gmock.h>

namespace mt::services::dictionary::testing {
namespace {

using ::testing::ElementsAre;

// The id defaults to "new", an id without the category-and-hash form of "legal-0123456789abcdef".
// Tests that need the merge to see a built-in id pass one as the last argument.
DictionaryTerm record(std::string term, std::vector<std::string> alternatives,
                      std::string category = "general", std::string set = "",
                      std::string id = "new") {
    return {.id = std::move(id), .term = std::move(term), .alternatives = std::move(alternatives),
            .category = std::move(category), .use_in_prompt = true, .specialty = "general",
            .vocab_set = std::move(set)};
}

class TermMerge : public DictionaryTest {
  public:
    // A failed merge is recorded with its error text, and value_or then hands back zeroed counts,
    // so the test runs on and its own comparisons fail as well instead of dereferencing an error.
    TermMergeCounts merge(const std::vector<DictionaryTerm>& terms) {
        auto counts = merge_terms_into_dictionary(db(), terms);
        EXPECT_TRUE(counts) << (counts ? "" : counts.error().text());
        return counts.value_or(TermMergeCounts{});
    }
    // Each row becomes one string, in rowid order, so rows found by a merge keep their place and
    // added rows follow in the order of the batch. The user_modified column shows which rows the
    // merge edited.
    std::vector<std::string> table() {
        return rows("SELECT term || '|' || alternatives || '|' || category || '|' || user_modified || '|' "
                    "|| vocab_set FROM dictionary ORDER BY rowid");
    }
};

// Row h is a user's row with a set, the second row has a built-in id and no set. The batch then
// tries matching against both, adding, repeating and refusing in one call.
TEST_F(TermMerge, KnownTermsGainWhatTheyLack) {
    exec("INSERT INTO vocab_sets (name, active, created_at) VALUES ('Cardiology', 1, 'c');"
         "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, vocab_set)"
         " VALUES ('h', 'Stent', '[\"stint\"]', 'healthcare', 1, 'general', 'c', 'Cardiology'),"
         " ('healthcare-00000000000000aa', 'apixaban', '[]', 'healthcare', 1, 'general', 'c', '')");
    // The first record matches Stent after trimming and ignoring case, with "medical" taken as
    // healthcare and "cardiology" as the stored Cardiology. STINT is already known, " stant " is
    // trimmed and kept, "Stant" repeats it and "" is dropped, which leaves stint and stant.
    // "Medical" with a capital is not mapped, so the second record gets a row of its own.
    const auto counts = merge({
        record("  stent ", {"STINT", " stant ", "Stant", ""}, "medical", "cardiology"),  // merged into h
        record("stent", {"stint"}, "Medical", "Cardiology"),                             // another category
        record("apixaban", {"a pix a ban"}, "healthcare"),                               // built-in row, now edited
        record("tort", {}, "legal", "  "),
        record("tort", {}, "legal"),
        record(" \t", {"x"}),
        record("bad set", {}, "general", std::string(61, 'n')),
        record("built in", {}, "legal", "Cardiology", "legal-0123456789abcdef"),
        record("émigré", {"ÉMIGRÉ", "émigré"}, "general", "Nouveau"),
    });
    // Added are the Medical stent, the first tort, "built in" and émigré. Merged are Stent and
    // apixaban. The second tort is unchanged, since a blank set equals no set. The blank term and
    // the set name of 61 characters are invalid and do not stop the rest.
    EXPECT_EQ(counts, (TermMergeCounts{.added = 4, .merged = 2, .unchanged = 1, .invalid = 2}));
    // Merged rows carry user_modified 1, added rows 0. "built in" asked for Cardiology but is
    // stored without a set, because its id has the built-in form. ÉMIGRÉ and émigré both stay:
    // case is folded for ASCII letters only, and an alternative equal to the term is kept.
    EXPECT_THAT(table(), ElementsAre("Stent|[\"stint\",\"stant\"]|healthcare|1|Cardiology",
                                     "apixaban|[\"a pix a ban\"]|healthcare|1|",
                                     "stent|[\"stint\"]|Medical|0|Cardiology", "tort|[]|legal|0|",
                                     "built in|[]|legal|0|",
                                     "émigré|[\"ÉMIGRÉ\",\"émigré\"]|general|0|Nouveau"));
    // A set first named by a merge is created switched off, while a set that already exists keeps
    // its state.
    EXPECT_THAT(rows("SELECT name || '|' || active FROM vocab_sets ORDER BY name"),
                ElementsAre("Cardiology|1", "Nouveau|0"));
}

TEST_F(TermMerge, AFailureKeepsNothingOfTheBatch) {
    // "first" comes before "boom", so a row and a new set are already due when the trigger aborts.
    // Both have to be undone, which the empty table and the set count of 0 show.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON dictionary WHEN new.term = 'boom' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto failed = merge_terms_into_dictionary(db(), {record("first", {}, "general", "New set"), record("boom", {})});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "Query error: refused");
    EXPECT_TRUE(table().empty());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vocab_sets"), 0);

    std::string json;
    write_term_merge_counts(json, {.added = 1, .merged = 2, .unchanged = 3, .invalid = 4});
    EXPECT_EQ(json, R"({"added":1,"merged":2,"unchanged":3,"invalid":4})");
}

TEST_F(TermMerge, TheImportSignalsOnlyWhenASetIsNamed) {
    auto read = [](const char* text) { return read_import_term_input(nlohmann::json::parse(text)); };
    // The blank set name has to count as no set here. Otherwise the import below would raise a
    // signal.
    auto plain = read(R"({"term": "Okafor", "vocab_set": "  "})");
    ASSERT_TRUE(plain);
    // Passing the same term twice shows that later records see what earlier ones wrote: the first
    // is added, the second finds nothing to change.
    auto counts = import_dictionary_terms(links(), {*plain, *plain});
    ASSERT_TRUE(counts) << counts.error();
    EXPECT_EQ(*counts, (TermMergeCounts{.added = 1, .unchanged = 1}));
    EXPECT_EQ(signals(), 0);
    EXPECT_EQ(*import_dictionary_terms(links(), {}), TermMergeCounts{});
    EXPECT_EQ(signals(), 0);

    // Okafor is known by now, so this import gives it an alternative and names a set that does not
    // exist yet. Naming the set is what raises the single signal.
    auto in_set = read(R"({"term": "Okafor", "alternatives": ["oh kafor"], "vocab_set": "Clinic"})");
    ASSERT_TRUE(in_set);
    ASSERT_TRUE(import_dictionary_terms(links(), {*in_set}));
    EXPECT_EQ(signals(), 1);
    // The signal must go out after the database lock is released, so that a listener may query the
    // database itself.
    EXPECT_FALSE(signalled_under_database_lock());
    EXPECT_EQ(integer("SELECT active FROM vocab_sets WHERE name = 'Clinic'"), 0);

    // Input errors name the field at fault. A number is not accepted for a boolean, so 1 does not
    // pass as true.
    EXPECT_EQ(read(R"({"alternatives": []})").error(), "missing field `term`");
    EXPECT_EQ(read(R"({"term": "a", "use_in_prompt": 1})").error(), "field `use_in_prompt` must be a boolean");
    EXPECT_EQ(import_dictionary_terms(closed_links(), {*in_set}).error(), "Database not initialized");
}

TEST_F(TermMerge, TheBatchWritesUnderStableIds) {
    using terms::BatchTermInput;
    const BatchTermInput abc{.term = "abc", .alternatives = {"a b c"}, .category = "legal", .use_in_prompt = true};
    BatchTermInput again = abc;
    // Alternatives and specialty are no part of the stable id, which is built from term and
    // category. This entry therefore lands on the row of abc and replaces both values there.
    again.alternatives = {"ay bee cee"};
    again.specialty = "criminal";
    // The batch does not trim terms. The leading space gives a different id and so a second row.
    const BatchTermInput spaced{.term = " abc", .alternatives = {}, .category = "legal", .use_in_prompt = false};
    auto written = batch_add_dictionary_terms(links().with_database, {abc, again, spaced});
    ASSERT_TRUE(written) << written.error();
    // The result counts entries written, not rows: three entries leave two rows.
    EXPECT_EQ(*written, 3);
    EXPECT_THAT(rows("SELECT id || '|' || term || '|' || alternatives || '|' || specialty FROM dictionary ORDER BY rowid"),
                ElementsAre("legal-ee152c7ba2f81915|abc|[\"ay bee cee\"]|criminal",
                            stable_term_id(" abc", "legal") + "| abc|[]|general"));
    // Edited rows stay as they are and still count; tombstones are not consulted.
    exec("UPDATE dictionary SET user_modified = 1 WHERE term = 'abc';"
         "INSERT INTO dictionary_tombstones (id, category, created_at) VALUES "
         "('legal-ee152c7ba2f81915', 'legal', 'c')");
    EXPECT_EQ(*batch_add_dictionary_terms(links().with_database, {abc}), 1);
    EXPECT_EQ(rows("SELECT alternatives FROM dictionary WHERE term = 'abc'").at(0), "[\"ay bee cee\"]");
    EXPECT_EQ(*batch_add_dictionary_terms(links().with_database, {}), 0);
    EXPECT_EQ(batch_add_dictionary_terms(closed_links().with_database, {abc}).error(), "Database not initialized");
}

}  // namespace
}  // namespace mt::services::dictionary::testing
