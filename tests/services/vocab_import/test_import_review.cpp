/*
 * Runs a word-list import through its review against a real database file in a temporary folder. A
 * preview parses a file and leaves a review in the fixture's slot under a token; views page
 * through it with that token, and an apply writes it to the dictionary and ends it. The slot is
 * shared by the three steps, so their order matters: a later preview, a cancel or a successful
 * apply makes the old token fail. Tests compare the replies and a text dump of the tables, and the
 * row classification is also tested directly on an index loaded from the database.
 */
#include "services/vocab_import/import_apply.h"
#include "services/vocab_import/import_index.h"
#include "services/vocab_import/import_review.h"

#include "services/database/database.h"
#include "services/terms/edition_term_lists.h"
#include "support/test_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <set>

namespace mt::services::vocab_import {
namespace {

using Texts = std::vector<std::string>;

// The built-in legal list is a small fixture, installed before any read of it.
const bool g_lists = terms::replace_edition_term_texts({
    .legal = R"([{"term": "Habeas Corpus", "alternatives": [], "category": "legal", "use_in_prompt": true,
                  "specialty": "general"},
                 {"term": "tort", "alternatives": [], "category": "legal", "use_in_prompt": false,
                  "specialty": "general"}])",
    .retired = "{}",
});

// Each test gets a new folder, database and slot, so token numbers begin at import-1 and no rows
// carry over.
class ImportReviewTest : public ::testing::Test {
  protected:
    ImportReviewTest() {
        // Reports a refused fixture list here, before tests that look up built-in ids go wrong in
        // less obvious ways.
        EXPECT_TRUE(g_lists);
        auto opened = open_database_file((folder.path() / "marrowtindle.db").string(), false);
        EXPECT_TRUE(opened);
        database = std::move(*opened);
    }

    // A failed assertion in this helper leaves the helper and not the test, which goes on with the
    // failure recorded.
    void exec(const std::string& sql) {
        auto done = database->execute_batch(sql.c_str());
        ASSERT_TRUE(done) << done.error().text();
    }
    // An empty `set` stands for a term in no set. The row starts without misrecognitions and with
    // use_in_prompt 1, which lets a dump tell it from an imported row written with 0.
    void add_term(const std::string& id, const std::string& term, const std::string& category = "general",
                  const std::string& set = "") {
        auto done = database->execute(
            "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, "
            "user_modified, vocab_set) VALUES (?1, ?2, '[]', ?3, 1, 'general', '2024-01-01T00:00:00+00:00', 0, ?4)",
            id, term, category, set);
        ASSERT_TRUE(done) << done.error().text();
    }
    void tombstone(const std::string& id, const std::string& category) {
        ASSERT_TRUE(database->execute(
            "INSERT INTO dictionary_tombstones (id, category, created_at) VALUES (?1, ?2, '2024-01-01')", id,
            category));
    }
    // Built-in terms are deleted by id, so tests that tombstone one look its id up in the
    // installed list. The match is on the exact spelling, and an unknown term gives an empty id.
    std::string built_in_id(const std::string& term) {
        const auto list = terms::load_embedded_terms("legal");
        for (const auto& t : *list) {
            if (t.term == term) return t.id;
        }
        return {};
    }
    // Puts terms, sets and the version into one sorted list, so a single comparison shows that a
    // failed import changed none of them. A term reads as
    // term|alternatives|category|use_in_prompt|set, for example "existing|[]|general|1|" for one
    // in no set. Sorting is on the whole text, so expected lists must be written in that order.
    std::vector<std::string> dump() {
        std::vector<std::string> out;
        auto statement = database->prepare(
            "SELECT term || '|' || alternatives || '|' || category || '|' || use_in_prompt || '|' || "
            "vocab_set FROM dictionary UNION ALL SELECT 'set:' || name || '|' || active FROM vocab_sets "
            "UNION ALL SELECT 'version:' || version FROM dictionary_version ORDER BY 1");
        EXPECT_TRUE(statement);
        while (*statement->step()) out.push_back(*statement->text(0));
        return out;
    }
    std::int64_t version() { return *database->query_int64("SELECT version FROM dictionary_version"); }

    // Clearing `open` makes the work receive a null database, as if none were open, while the real
    // one stays usable by the helpers. The engine is null too, so these tests check what reaches
    // the tables and the number of change signals, not the engine.
    dictionary::DictionaryLinks links() {
        return {.with_database =
                    [this](const DatabaseWork& work) {
                        std::lock_guard lock(cell);
                        work(open ? database.get() : nullptr);
                    },
                .with_engine = [](const dictionary::EngineWork& work) { work(nullptr); },
                .vocab_sets_changed = [this] { ++signals; }};
    }
    PreviewLinks preview_links() {
        return {.with_database = links().with_database,
                .run_blocking = run_in_place(),
                .is_english_word = [](std::string_view word) {
                    // Six words stand in for a full English list, so a test knows exactly which
                    // misrecognitions the preview will drop. The transparent comparator lets the
                    // set be searched with a string_view without building a string.
                    static const std::set<std::string, std::less<>> words{"cat", "dog", "sun", "sea", "sky", "car"};
                    return words.contains(word);
                }};
    }
    std::string file(const std::string& name, const std::string& text) {
        const auto path = folder.path() / name;
        mt::testing::write_file(path, text);
        return path.string();
    }
    JsonValue preview(const std::string& name, const std::string& text) {
        auto reply = vocab_import_preview(slot, preview_links(), file(name, text), {"general", "legal", "Legal"});
        EXPECT_TRUE(reply) << reply.error();
        return reply ? *reply : JsonValue();
    }
    // A limit of 0 is turned into 200 here, so a test that wants counts without rows has to set
    // limit_zero first and clear it afterwards.
    JsonValue view(const std::string& token, ImportViewRequest request = {}) {
        request.token = token;
        if (request.limit == 0 && !limit_zero) request.limit = 200;
        auto reply = vocab_import_view(slot, request);
        EXPECT_TRUE(reply) << reply.error();
        return reply ? *reply : JsonValue();
    }
    std::expected<ImportApplyResult, std::string> apply(ImportChoice choice) {
        return vocab_import_apply(slot, links(), choice);
    }

    // Declared before the database so that it is destroyed after it, when this handle to the file
    // is gone.
    mt::testing::TemporaryFolder folder;
    std::shared_ptr<Database> database;
    std::mutex cell;
    bool open = true;
    bool limit_zero = false;
    int signals = 0;
    ImportReviewSlot slot;
};

// Shows a duplicate together with the position of the row it repeats: "duplicate@3" points at the
// fourth row, counting from 0.
std::vector<std::string> statuses(const std::vector<ImportRowClass>& classes) {
    std::vector<std::string> out;
    for (const auto& c : classes) {
        out.push_back(std::string(status_text(c.status)) + (c.first ? "@" + std::to_string(*c.first) : ""));
    }
    return out;
}

// An absent category or set stays nullopt, which is how a row takes the default passed to the
// classification.
ImportRow row(std::string term, std::optional<std::string> category = std::nullopt,
              std::optional<std::string> set = std::nullopt) {
    return {.term = std::move(term), .category = std::move(category), .set = std::move(set)};
}

TEST_F(ImportReviewTest, ClassificationTable) {
    add_term("u1", "  Aspirin ", "healthcare", "Meds");
    add_term("u2", "tort", "legal");
    add_term("u3", "medical thing", "Medical");
    tombstone("learned-Lisinopril", "learned");
    // The index must know a deleted built-in term by its text as well, since a file carries no
    // ids.
    tombstone(built_in_id("Habeas Corpus"), "legal");
    tombstone(built_in_id("tort"), "legal");
    tombstone("some-other-id", "general");
    const auto index = load_import_index(*database);
    ASSERT_TRUE(index) << index.error();

    // Terms and sets match without regard to case or outer spaces, so "aspirin" in "meds " finds "
    // Aspirin " in "Meds".
    const std::vector<ImportRow> rows{row("aspirin", "general", "meds "), row("ASPIRIN", std::nullopt, " MEDS"),
                                      row("aspirin"),        row("lisinopril"),
                                      row("habeas corpus"),  row("Tort"),
                                      row("Lisinopril"),     row("some-other-id")};
    const auto keys = import_row_keys(rows, false);
    // The order of the tests shows here. A repeat of an earlier row is a duplicate even when the
    // dictionary has the term, as with "ASPIRIN". A term in the dictionary is existing even when
    // it also has a tombstone, as with "Tort". The tombstone "some-other-id" is neither a learned
    // id nor a built-in one, so a row with that text is new.
    EXPECT_EQ(statuses(classify_import_rows(keys, "", *index)),
              (Texts{"existing", "duplicate@0", "new", "deleted", "deleted", "existing", "duplicate@3", "new"}));
    // The third row names no set. With "Meds" as the default it lands beside the first row and
    // becomes its duplicate; with no default it was new.
    EXPECT_EQ(statuses(classify_import_rows(keys, "Meds", *index))[2], "duplicate@0");

    // The own export compares categories: no category means "general", "medical" means "healthcare".
    const std::vector<ImportRow> own{row("aspirin", "general", "Meds"), row("aspirin", " MEDICAL ", "Meds"),
                                     row("medical thing", std::nullopt), row("medical thing", "healthcare"),
                                     row("medical thing", "Healthcare")};
    // With categories compared, "aspirin" under "general" is new because the stored term is under
    // "healthcare". The stored "Medical" is read as "healthcare", so the fourth row exists.
    // "Healthcare" with a capital is a different category, so the last row is neither existing nor
    // a duplicate of the fourth.
    EXPECT_EQ(statuses(classify_import_rows(import_row_keys(own, true), "", *index)),
              (Texts{"new", "existing", "new", "existing", "new"}));
    EXPECT_TRUE(classify_import_rows(import_row_keys({}, false), "", *index).empty());
}

TEST_F(ImportReviewTest, PreviewTokensAndTheReply) {
    const JsonValue first = preview("list.txt", "Katz = cat, kats\nAspirin = dog, sun, sea, sky, car\n");
    EXPECT_EQ(first["token"], "import-1");
    EXPECT_EQ(first["file_name"], "list.txt");
    EXPECT_EQ(first["format"], "word_list");
    EXPECT_EQ(first["format_label"], "Word list");
    EXPECT_EQ(first["rows"], 2);
    EXPECT_EQ(first["keeps_file_settings"], false);
    EXPECT_EQ(first["context_limit"], 60);
    EXPECT_EQ(first["alternatives_limit"], 20);
    // "cat" is dropped from Katz and five words from Aspirin, which makes 6, and the note quotes
    // the first three in file order. "kats" is not in the word list and is not counted.
    EXPECT_EQ(first["notes"].back(),
              "6 misrecognitions are everyday words, so they were left out (like \"cat\" for Katz, \"dog\" for "
              "Aspirin, \"sun\" for Aspirin): they would have changed those words every time you say them. You "
              "can add one by hand in the dictionary if you really want it.");

    // Neither this refusal nor the one for the closed database uses up a token number, as the next
    // good preview is import-2.
    EXPECT_FALSE(vocab_import_preview(slot, preview_links(), file("empty.txt", ""), {}));
    open = false;
    EXPECT_EQ(vocab_import_preview(slot, preview_links(), file("a.txt", "a"), {}).error(), kDatabaseNotInitialized);
    open = true;
    const JsonValue second = preview("list.txt", "Katz = cat\n");
    EXPECT_EQ(second["token"], "import-2");
    EXPECT_EQ(second["notes"].back(),
              "1 misrecognition is an everyday word, so it was left out (\"cat\" for Katz): it would have changed "
              "that word every time you say it. You can add it by hand in the dictionary if you really want it.");
    // The slot keeps one review, so the second preview has ended the first.
    EXPECT_EQ(vocab_import_view(slot, {.token = "import-1", .limit = 10}).error(), kReviewEnded);
    vocab_import_cancel(slot);
    // Cancelling again with no review left must do nothing.
    vocab_import_cancel(slot);
    EXPECT_EQ(vocab_import_view(slot, {.token = "import-2", .limit = 10}).error(), kReviewEnded);
}

TEST_F(ImportReviewTest, ViewPagesFiltersAndCounts) {
    add_term("u1", "Existing");
    std::string csv = "Term,Alternatives,Category,Set\nAspirin,,legal,\nExisting,,,\naspirin,,,\nbee,grasping,,\n";
    for (int i = 0; i < 600; ++i) csv += "term" + std::to_string(i) + "\n";
    const JsonValue reply = preview("terms.csv", csv);
    EXPECT_EQ(reply["format"], "csv");
    EXPECT_EQ(reply["own_categories"], 1);
    const std::string token = reply["token"];
    limit_zero = true;
    const JsonValue counts = view(token);
    EXPECT_EQ(counts["rows"].size(), 0u);
    EXPECT_EQ(counts["matching"], 604);
    EXPECT_EQ(counts["counts"], (JsonValue{{"new", 602}, {"existing", 1}, {"duplicate", 1}, {"deleted", 0}}));
    limit_zero = false;
    // A request for 1,000 rows is cut to 500, so a caller has to page through a longer list.
    EXPECT_EQ(view(token, {.limit = 1000})["rows"].size(), 500u);
    const JsonValue past = view(token, {.offset = 604, .limit = 10});
    // An offset equal to the row count is a valid request for an empty page, and the counts still
    // come with it.
    EXPECT_TRUE(past["rows"].empty());
    EXPECT_EQ(past["counts"], counts["counts"]);
    const JsonValue found = view(token, {.search = "  ASP "});
    // The search is trimmed, ignores case and looks in misrecognitions too: "asp" finds both
    // spellings of Aspirin, and "bee" through "grasping". The counts below still cover the whole
    // review.
    EXPECT_EQ(found["matching"], 3);
    EXPECT_EQ(found["counts"], counts["counts"]);
    EXPECT_EQ(found["rows"][0], (JsonValue{{"id", 0}, {"line", 2}, {"term", "Aspirin"}, {"alternatives", Texts{}},
                                           {"category", "legal"}, {"set", nullptr}, {"status", "new"}}));
    EXPECT_EQ(found["rows"][2]["term"], "bee");
    // A status the view does not know filters nothing, just as "all" does.
    for (const char* status : {"all", "unknown"}) {
        EXPECT_EQ(view(token, {.status = status})["matching"], 604) << status;
    }
    EXPECT_EQ(view(token, {.status = "duplicate"})["rows"][0]["id"], 2);
    // Under another set the row in no set is new.
    EXPECT_EQ(view(token, {.set = "Other", .status = "existing"})["matching"], 0);
}

TEST_F(ImportReviewTest, TheOwnExportKeepsItsSettings) {
    const JsonValue reply = preview(
        "export.json", R"([{"term": "Katz", "alternatives": ["cat"], "category": "legal", "vocab_set": "S"}])");
    EXPECT_EQ(reply["keeps_file_settings"], true);
    EXPECT_EQ(reply["own_categories"], 0);
    EXPECT_EQ(reply["own_sets"], 0);
    EXPECT_EQ(reply["notes"].size(), 0u);
    const JsonValue page = view(reply["token"], {.set = "Elsewhere"});
    // "cat" is an everyday word in this fixture, yet it stays: an own export is not filtered, and
    // its row keeps set "S" whatever set the view names.
    EXPECT_EQ(page["rows"][0]["alternatives"], Texts{"cat"});
    EXPECT_EQ(page["rows"][0]["set"], "S");
}

TEST_F(ImportReviewTest, ApplyTicksRestoresAndFoldsDuplicates) {
    add_term("u1", "existing");
    tombstone(built_in_id("tort"), "legal");
    const std::string token = preview("list.txt",
                                      "alpha = a1\nbeta\ngamma\nexisting\ntort\nALPHA = a2\nbeta = b1\n")["token"];
    const std::int64_t start = version();
    // The apply makes its own check of the category: "Legal" is refused though the preview was
    // given it, and "technical" is accepted below though it was not. These refusals leave the
    // review open, so the same token still works.
    EXPECT_EQ(apply({.token = token, .category = "Legal"}).error(), kChooseACategory);
    EXPECT_EQ(apply({.token = token, .category = ""}).error(), kChooseACategory);
    EXPECT_EQ(apply({.token = token, .category = "general", .set = std::string(61, 'x')}).error(),
              "Set names can be up to 60 characters.");
    // With `only` given, `excluded` has no effect: row 0 is in both and is still written. The id
    // 99 is past the end and is ignored.
    const auto result = apply({.token = token,
                               .category = "technical",
                               .use_in_prompt = false,
                               .only = std::vector<std::uint64_t>{0, 3, 4, 99},
                               .set = "  New   Set ",
                               .restore_deleted = true,
                               .excluded = {0}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->added, 3u);
    EXPECT_EQ(result->already, 0u);  // "existing" sits in no set; the default set is "New Set"
    // "ALPHA = a2" folds into the ticked "alpha". "beta = b1" counts as a duplicate too, but its
    // first row is unticked, so b1 is not written.
    EXPECT_EQ(result->duplicates, 2u);
    EXPECT_EQ(result->restored, 1u);
    EXPECT_EQ(result->unticked, 2u);
    EXPECT_EQ(result->sets_created, Texts{"New Set"});
    EXPECT_EQ(signals, 1);
    // Three written terms and one new set raise the version by four.
    EXPECT_EQ(version(), start + 4);
    EXPECT_EQ(dump(), (Texts{"alpha|[\"a1\",\"a2\"]|technical|0|New Set", "existing|[]|general|1|",
                             "existing|[]|technical|0|New Set", "set:New Set|1", "tort|[]|technical|0|New Set",
                             "version:" + std::to_string(start + 4)}));
    EXPECT_EQ(apply({.token = token, .category = "general"}).error(), kReviewEnded);
}

TEST_F(ImportReviewTest, DeletedRowsWaitForRestore) {
    tombstone("learned-gamma", "learned");
    const std::string token = preview("list.txt", "gamma\ndelta\n")["token"];
    // Without `only`, the rows in `excluded` are the unticked ones. "gamma" is held back by its
    // tombstone because restore_deleted is not set, so nothing is written.
    const auto result = apply({.token = token, .category = "general", .excluded = {1}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->deleted_skipped, 1u);
    EXPECT_EQ(result->unticked, 1u);
    EXPECT_EQ(result->added, 0u);
    EXPECT_TRUE(result->sets_created.empty());
}

// The apply hands the rows' misrecognitions to the terms it writes; a failed write gives them
// back, duplicates' folded ones left out, so the review reads as before.
TEST_F(ImportReviewTest, AFailedWriteKeepsTheReviewAndTheDictionary) {
    add_term("u1", "kept");
    const std::string token =
        preview("list.csv", "Term,Alternatives,Set\none,o1;o2,\ntwo,t1,\nONE,o3,Fresh\n")["token"];
    const JsonValue review = view(token);
    const auto before = dump();
    // Only "kept" and "two" enter the index, and both have the category "general".
    exec("CREATE UNIQUE INDEX fail_two ON dictionary(category) WHERE term IN ('kept', 'two');");
    const auto failed = apply({.token = token, .category = "general", .set = "Fresh"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to import terms: Query error: UNIQUE constraint failed: dictionary.category");
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(signals, 0);
    // The apply had already folded and handed over misrecognitions by the time it failed, so an
    // equal view proves that they came back without o3 left on "one".
    EXPECT_EQ(view(token), review);
    exec("DROP INDEX fail_two;");
    const std::int64_t start = version();
    const auto retried = apply({.token = token, .category = "general", .set = "Fresh"});
    ASSERT_TRUE(retried) << retried.error();
    EXPECT_EQ(retried->added, 2u);
    EXPECT_EQ(retried->duplicates, 1u);
    // One rise for each written row, as the table's trigger gives, and one for the new set.
    EXPECT_EQ(dump(), (Texts{"kept|[]|general|1|", "one|[\"o1\",\"o2\",\"o3\"]|general|0|Fresh", "set:Fresh|1",
                             "two|[\"t1\"]|general|0|Fresh", "version:" + std::to_string(start + 3)}));
    // The triggers are on again once the import has ended.
    add_term("u2", "later");
    EXPECT_EQ(version(), start + 4);
}

// The version rise for a new set used to run after the commit: a failure there reported an
// error for terms that were written.
TEST_F(ImportReviewTest, TheVersionRiseForNewSetsIsPartOfTheTransaction) {
    const std::string token = preview("list.txt", "one\n")["token"];
    const auto before = dump();
    const std::int64_t start = version();
    // The insert raises the version by one through the table's trigger; only the explicit rise
    // for the new set goes past that, and it is refused.
    exec("CREATE TRIGGER no_set_bump BEFORE UPDATE ON dictionary_version WHEN NEW.version > " +
         std::to_string(start + 1) + " BEGIN SELECT RAISE(ABORT, 'bump refused'); END;");
    const auto failed = apply({.token = token, .category = "general", .set = "Fresh"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to import terms: Query error: bump refused");
    EXPECT_EQ(dump(), before);
    exec("DROP TRIGGER no_set_bump;");
    // The same token works again, so the failed attempt kept the review as well as the tables.
    ASSERT_TRUE(apply({.token = token, .category = "general", .set = "Fresh"}));
    EXPECT_EQ(version(), start + 2);
}

TEST_F(ImportReviewTest, TheOwnExportGoesThroughTheMerge) {
    add_term("u1", "Aspirin", "healthcare");
    exec("INSERT INTO vocab_sets (name, active, created_at) VALUES ('Meds', 1, 'x');");
    const std::string token = preview("export.json", R"([
        {"term": "aspirin", "alternatives": ["asprin"], "category": "medical"},
        {"term": "Ibuprofen", "alternatives": ["ibu"], "category": "healthcare", "use_in_prompt": false,
         "vocab_set": "MEDS"},
        {"term": "ibuprofen", "alternatives": ["eye bu"], "category": "healthcare", "vocab_set": "meds"},
        {"term": "Fresh", "vocab_set": "New"}
    ])")["token"];
    // An own export brings its own settings, so a 200-character set name, far over the limit for
    // other lists, is not refused here.
    const auto result = apply({.token = token, .category = "general", .set = std::string(200, 'x')});
    ASSERT_TRUE(result) << result.error();
    // "medical" is read as "healthcare", so the first entry meets the stored Aspirin and adds its
    // misrecognition there. The two ibuprofen entries are one term, which leaves Ibuprofen and
    // Fresh as the added ones.
    EXPECT_EQ(result->merged, 1u);
    EXPECT_EQ(result->added, 2u);
    EXPECT_EQ(result->duplicates, 1u);
    EXPECT_TRUE(result->sets_created.empty());
    const auto rows = dump();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Aspirin|[\"asprin\"]|healthcare|1|"), rows.end());
    // "MEDS" and "meds" both resolve to the stored name "Meds". The folded entry adds its
    // misrecognition, while use_in_prompt stays 0 from the first entry.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Ibuprofen|[\"ibu\",\"eye bu\"]|healthcare|0|Meds"), rows.end());
    // A set that the export brings is created switched off and is not listed in sets_created,
    // unlike the set chosen for a plain list, which is stored as active.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "set:New|0"), rows.end());
}

}  // namespace
}  // namespace mt::services::vocab_import
