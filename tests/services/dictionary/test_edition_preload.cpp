// The edition's built-in terms: the preload the pages ask for, the recovery before work that
// needs the dictionary, and the specialty boost the preload undoes.
#include "dictionary_fixture.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/dictionary/edition_preload.h"
#include "services/dictionary/specialty_boost.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>

#include <functional>

namespace mt::services::dictionary::testing {
namespace {

using ::testing::ElementsAre;

TEST(RecoveryEdition, TheIdentifierDecidesUnlessAnEditionIsNamed) {
    struct Case {
        std::string identifier;
        std::optional<std::string> explicit_edition;
        std::string running;
        std::optional<std::string> expected;
    } cases[] = {
        {"com.marrowtindle.healthcare", std::nullopt, "general", "healthcare"},
        {"com.marrowtindle.healthcare", "general", "general", "healthcare"},
        {"com.marrowtindle.healthcare", "legal", "general", "legal"},
        {"com.marrowtindle.healthcare", "Legal", "general", "healthcare"},
        {"com.marrowtindle.finance", std::nullopt, "legal", "finance"},
        {"com.marrowtindle.test.pages", std::nullopt, "insurance", "insurance"},
        {"com.marrowtindle.test.pages", std::nullopt, "general", std::nullopt},
        {"com.marrowtindle.test", std::nullopt, "legal", std::nullopt},
        {"com.marrowtindle", std::nullopt, "legal", std::nullopt},
        {"com.marrowtindle.desktop", std::nullopt, "legal", std::nullopt},
        {"com.marrowtindle.healthcare.beta", std::nullopt, "general", std::nullopt},
        {"org.example.healthcare", std::nullopt, "general", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edition_for_recovery(c.identifier, c.explicit_edition, c.running), c.expected)
            << c.identifier << " / " << c.explicit_edition.value_or("-") << " / " << c.running;
    }
}

class EditionPreload : public DictionaryTest {
  public:
    std::expected<std::optional<std::string>, std::string> recover(
        const std::string& identifier = "com.marrowtindle.healthcare") {
        return recover_edition_dictionary(identifier, links().with_database, std::nullopt,
                                          "start_recording", "general");
    }
    std::int64_t count(const std::string& category) {
        return integer("SELECT COUNT(*) FROM dictionary WHERE category = '" + category + "'");
    }
    std::vector<std::string> prompt_terms() {
        return rows("SELECT term FROM dictionary WHERE use_in_prompt = 1 ORDER BY term");
    }

    mt::testing::LogCapture log{folder.path() / "test.log"};
};

TEST_F(EditionPreload, TheFirstRecoveryLoadsTheListAndSaysSoLoudly) {
    auto edition = recover();
    ASSERT_TRUE(edition) << edition.error();
    EXPECT_EQ(*edition, "healthcare");
    EXPECT_EQ(count("healthcare"), static_cast<std::int64_t>(kHealthcareFixtureRows));
    EXPECT_TRUE(log.has_message(
        "Runtime dictionary recovery for healthcare: existing=0, loaded_embedded=29, final=29, expected=29"));
    bool at_error_level = false;
    for (const auto& line : log.lines()) {
        at_error_level = at_error_level ||
                         (line.find("ERROR") != std::string::npos &&
                          line.ends_with("start_recording: healthcare dictionary was missing at runtime and "
                                         "recovered from embedded terms (existing=0, final=29, expected=Some(29))"));
    }
    EXPECT_TRUE(at_error_level);

    // From now on only the two counts run.
    exec("DELETE FROM dictionary WHERE term = 'stent'");
    ASSERT_TRUE(recover());
    EXPECT_EQ(count("healthcare"), static_cast<std::int64_t>(kHealthcareFixtureRows) - 1);
    EXPECT_TRUE(log.has_message("start_recording: verified healthcare dictionary with 28 terms"));
}

// Before, a full disk at engine start said "cannot commit - no transaction is active": SQLite
// had undone the write at the first row that found no room, the rows after it went on alone, and
// the commit found nothing to commit. The file here may not grow (as a full disk does not).
TEST_F(EditionPreload, AFullDiskIsNamedAndLeavesNoHalfWrittenList) {
    // The ids were moved on an earlier start: the rows' own write is what meets the full disk.
    exec("INSERT INTO mt_meta (key, value) VALUES ('dictionary_ids_v2:healthcare', 'c')");
    exec("PRAGMA max_page_count = " + std::to_string(integer("PRAGMA page_count")));
    // Rows like the list's fill the dictionary's pages, until one needs a page the file cannot have.
    for (int i = 0;; ++i) {
        const auto id = "filler-" + std::to_string(i);
        auto added = db().execute(
            "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
            "created_at) VALUES (?1, ?1, '[\"a filler\"]', 'filler', 0, 'general', 'c')",
            id);
        if (!added) {
            ASSERT_EQ(added.error().kind, DatabaseErrorKind::DiskFull) << added.error().text();
            break;
        }
    }
    // The engine start's recovery, then the take start's: both name the cause, and neither
    // leaves part of the list.
    for (const char* caller : {"initialize_engine", "start_recording"}) {
        const auto edition = recover_edition_dictionary("com.marrowtindle.healthcare", links().with_database,
                                                        std::nullopt, caller, "general");
        ASSERT_FALSE(edition) << caller;
        EXPECT_EQ(edition.error(),
                  "Failed to load embedded healthcare dictionary: The disk is full, so the database "
                  "could not be written. Free some space on the disk and try again.")
            << caller;
        EXPECT_EQ(count("healthcare"), 0) << caller;
    }
}

TEST_F(EditionPreload, TombstonesAloneKeepTheEditionAsTheUserLeftIt) {
    ASSERT_TRUE(recover());
    ASSERT_TRUE(delete_dictionary_by_category(links().with_database, "healthcare"));
    ASSERT_TRUE(recover());
    EXPECT_EQ(count("healthcare"), 0);
    EXPECT_TRUE(log.has_message("start_recording: verified healthcare dictionary with 0 terms"));

    // The preload re-adds none of them and passes its zero check on the tombstones.
    auto preloaded = ensure_preloaded_dictionary(links(), "healthcare");
    ASSERT_TRUE(preloaded) << preloaded.error();
    EXPECT_EQ(*preloaded, 0);
}

// The take's check goes to the program's database cell itself: the same recovery under the
// cell's lock, and the same answer for a cell with no database.
TEST_F(EditionPreload, TheProgramsCellRecoversAsTheLinksDo) {
    using Cell = base::Guarded<std::shared_ptr<Database>>;
    const auto cell = std::make_shared<Cell>(database);
    auto edition = recover_edition_dictionary("com.marrowtindle.healthcare", cell, std::nullopt,
                                              "start_recording", "general");
    ASSERT_TRUE(edition) << edition.error();
    EXPECT_EQ(*edition, "healthcare");
    EXPECT_EQ(count("healthcare"), static_cast<std::int64_t>(kHealthcareFixtureRows));
    ASSERT_TRUE(recover_edition_dictionary("com.marrowtindle.healthcare", cell, std::nullopt,
                                           "start_recording", "general"));
    EXPECT_TRUE(log.has_message("start_recording: verified healthcare dictionary with 29 terms"));

    EXPECT_EQ(recover_edition_dictionary("com.marrowtindle.legal", std::make_shared<Cell>(), std::nullopt,
                                         "initialize_engine", "legal")
                  .error(),
              "Database not initialized");
}

TEST_F(EditionPreload, NoEditionTouchesNothing) {
    auto none = recover_edition_dictionary("com.marrowtindle", closed_links().with_database, "general",
                                           "initialize_engine", "legal");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(recover_edition_dictionary("com.marrowtindle.legal", closed_links().with_database,
                                         std::nullopt, "initialize_engine", "legal")
                  .error(),
              "Database not initialized");
}

TEST_F(EditionPreload, ThePreloadRefreshesThePromptAndRefusesEmptyResults) {
    EXPECT_EQ(ensure_preloaded_dictionary(links(), "general").error(),
              "Unknown preloaded dictionary category: general");
    auto loaded = ensure_preloaded_dictionary(links(), "legal");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, static_cast<std::int64_t>(kLegalFixtureRows));
    EXPECT_EQ(engine->prompts().size(), 1u);
    EXPECT_TRUE(log.has_message(
        "Embedded legal dictionary ensured: existing=0, upserted=3, final=3, expected=3"));

    // Rows that all fail to be written leave nothing to count. (The list is written with the
    // table's triggers paused, so the failure comes from an index whose expression refuses
    // every finance row.)
    exec("CREATE INDEX refuse ON dictionary "
         "(json(CASE WHEN category = 'finance' THEN 'not json' ELSE '[]' END))");
    EXPECT_EQ(ensure_preloaded_dictionary(links(), "finance").error(),
              "Embedded finance dictionary preload completed with zero terms");
    EXPECT_EQ(ensure_preloaded_dictionary(closed_links(), "legal").error(), "Database not initialized");
}

// The pages ask for the preload at every start of a window. A database with no row changed
// since the last preload answers that preload's count again, without the list being read and
// compared; a change by either road since (a row written through the program's own connection,
// a commit by another connection) makes the next preload compare the whole list again.
TEST_F(EditionPreload, APreloadOfAnUnchangedDatabaseAnswersAgainAndAChangeIsMended) {
    ASSERT_TRUE(ensure_preloaded_dictionary(links(), "legal"));
    const auto prompts = engine->prompts().size();
    auto again = ensure_preloaded_dictionary(links(), "legal");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, 3);
    EXPECT_TRUE(log.has_message("Embedded legal dictionary ensured: unchanged since the last preload, final=3"));
    EXPECT_EQ(engine->prompts().size(), prompts + 1) << "the prompt is still handed to the engine";

    const auto file = (folder.path() / "marrowtindle.db").string();
    struct Case {
        const char* road;
        std::function<void()> remove_a_row;
    } cases[] = {
        {"the program's own connection", [&] { exec("DELETE FROM dictionary WHERE term = 'tort'"); }},
        {"another connection",
         [&] {
             auto other = Database::connect(file);
             ASSERT_TRUE(other) << other.error().text();
             ASSERT_TRUE((*other)->execute("DELETE FROM dictionary WHERE term = 'voir dire'"));
         }},
        {"a deleted term's tombstone taken away",
         [&] {
             ASSERT_TRUE(delete_dictionary_by_category(links().with_database, "legal"));
             auto kept = ensure_preloaded_dictionary(links(), "legal");
             ASSERT_TRUE(kept) << kept.error();
             ASSERT_EQ(*kept, 0) << "the deleted terms stay deleted";
             exec("DELETE FROM dictionary_tombstones WHERE category = 'legal' AND id NOT IN "
                  "(SELECT id FROM dictionary_tombstones WHERE category = 'legal' LIMIT 1)");
         }},
    };
    for (const auto& c : cases) {
        c.remove_a_row();
        ASSERT_LT(count("legal"), 3) << c.road;
        auto preloaded = ensure_preloaded_dictionary(links(), "legal");
        ASSERT_TRUE(preloaded) << c.road << ": " << preloaded.error();
        EXPECT_EQ(*preloaded, count("legal")) << c.road;
        EXPECT_EQ(count("legal"), c.road == cases[2].road ? 2 : 3) << c.road;
    }
}

TEST_F(EditionPreload, TheBoostSwitchesOneSpecialtyOnAndThePreloadUndoesIt) {
    ASSERT_TRUE(ensure_preloaded_dictionary(links(), "healthcare"));
    const auto shipped = prompt_terms();
    EXPECT_THAT(shipped, ElementsAre("hypertension", "laparotomy", "metoprolol", "tachycardia"));

    struct Case {
        std::string specialty;
        std::int64_t switched_on;
    } cases[] = {{"general", 0}, {"podiatry", 20}, {"podiatry", 20}, {"Cardiology", 0}, {"cardiology", 3}, {"unknown", 0}};
    for (const auto& c : cases) {
        auto count = boost_specialty_terms(links().with_database, c.specialty);
        ASSERT_TRUE(count) << count.error();
        EXPECT_EQ(*count, c.switched_on) << c.specialty;
        EXPECT_EQ(rows("SELECT value FROM mt_meta WHERE key = 'healthcare_specialty'"),
                  std::vector<std::string>{c.specialty});
    }
    ASSERT_TRUE(boost_specialty_terms(links().with_database, "podiatry"));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary WHERE use_in_prompt = 1 AND specialty = 'podiatry'"), 20);
    EXPECT_EQ(integer("SELECT use_in_prompt FROM dictionary WHERE term = 'hallux valgus'"), 0);
    EXPECT_EQ(integer("SELECT use_in_prompt FROM dictionary WHERE term = 'tachycardia'"), 0);
    EXPECT_EQ(integer("SELECT use_in_prompt FROM dictionary WHERE term = 'hypertension'"), 1);

    ASSERT_TRUE(ensure_preloaded_dictionary(links(), "healthcare"));
    EXPECT_EQ(prompt_terms(), shipped);
}

TEST_F(EditionPreload, TheBoostLeavesEditedRowsAndRollsBackOnFailure) {
    ASSERT_TRUE(ensure_preloaded_dictionary(links(), "healthcare"));
    exec("UPDATE dictionary SET user_modified = 1 WHERE term IN ('tachycardia', 'stent')");
    ASSERT_TRUE(boost_specialty_terms(links().with_database, "general"));
    ASSERT_EQ(*boost_specialty_terms(links().with_database, "cardiology"), 1);  // echocardiogram
    EXPECT_EQ(integer("SELECT use_in_prompt FROM dictionary WHERE term = 'tachycardia'"), 1);
    EXPECT_EQ(integer("SELECT use_in_prompt FROM dictionary WHERE term = 'stent'"), 0);

    const auto before = prompt_terms();
    exec("CREATE TRIGGER refuse BEFORE INSERT ON mt_meta BEGIN SELECT RAISE(ABORT, 'locked'); END");
    EXPECT_EQ(boost_specialty_terms(links().with_database, "surgery").error(),
              "Failed to boost specialty terms: Query error: locked");
    EXPECT_EQ(prompt_terms(), before);
    EXPECT_EQ(boost_specialty_terms(closed_links().with_database, "surgery").error(), "Database not initialized");
}

}  // namespace
}  // namespace mt::services::dictionary::testing
