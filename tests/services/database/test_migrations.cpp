/*
 * Checks the steps that run when a database file is opened: numbering audit entries, naming
 * shortcuts, removing medical shortcuts from other editions, rebuilding the search index, filling
 * the history figures and learning stored corrections. The tests put a file into an older or
 * faulty state by SQL, close the connection and open the file again, then look at rows, log text
 * and the keys in mt_meta that mark a step as done. Triggers that abort a statement stand for
 * failures, and a child process that exits in the middle of a step stands for a crash.
 */
#include "database_test_support.h"
#include "services/database/database.h"
#include "services/database/meta.h"
#include "services/database/learning_word_tests.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace mt::services {
namespace {

using testing::DatabaseTest;
using testing::query_rows;
using Rows = std::vector<std::string>;

class Migrations : public DatabaseTest {
  protected:
    // Closes the test's connection and runs the whole open sequence again.
    std::string reopen(bool non_healthcare = false) {
        // The old connection goes first, so the open works on the file alone, as at a program
        // start. If the open fails, the ASSERT leaves only the lambda and database_ stays empty.
        database_.reset();
        std::string log;
        log = testing::capture_log([&] {
            auto opened = open_database_file(file().string(), non_healthcare);
            ASSERT_TRUE(opened.has_value()) << opened.error().text();
            database_ = std::move(*opened);
        });
        return log;
    }
    // Expects the open to fail with exactly this error text and returns what was logged meanwhile.
    std::string reopen_expecting_failure(const std::string& error) {
        database_.reset();
        const std::string log = testing::capture_log([&] {
            auto opened = open_database_file(file().string(), false);
            ASSERT_FALSE(opened.has_value());
            EXPECT_EQ(opened.error().text(), error);
        });
        // A plain connect does not run the opening steps, so the test can see what the failed open
        // left in the file.
        auto raw = Database::connect(file().string());
        database_ = std::move(*raw);
        return log;
    }
    // The first value() unwraps the read, and has_value() then asks whether the key is stored at
    // all, so a key with an empty value counts as present.
    bool has_meta(const std::string& key) { return get_meta(db(), key).value().has_value(); }
};

TEST_F(Migrations, AuditSequenceBackFillContinuesAfterTheHighestNumber) {
    // The number is passed as text so that the SQL keyword NULL can be pasted in its place.
    auto audit = [](const std::string& id, const std::string& created, const std::string& seq) {
        return "INSERT INTO audit_log (id, event_type, engine, edition, audio_source, model_path, "
               "app_version, os_version, checksum, created_at, seq) VALUES ('" +
               id + "', 'e', 'x', 'ed', 'mic', 'm', 'v', 'os', 'c', '" + created + "', " + seq +
               ");";
    };
    for (int i = 1; i <= 5; ++i) {
        exec(audit("n" + std::to_string(i), "2024-01-0" + std::to_string(i), std::to_string(i)));
    }
    // The newest entry is inserted first, so numbering by insertion would give a different result.
    // By creation time the two of 1 February get 6 and 7 and "late" gets 8, after the existing 1
    // to 5.
    exec(audit("late", "2024-02-02", "NULL") + audit("tie-b", "2024-02-01", "NULL") +
         audit("tie-c", "2024-02-01", "NULL"));

    const std::string log = reopen();
    EXPECT_NE(log.find("Audit log: assigned sequence numbers to 3 entries"), std::string::npos);
    EXPECT_EQ(rows("SELECT id, seq FROM audit_log WHERE seq > 5 ORDER BY seq"),
              (Rows{"'tie-b'|6", "'tie-c'|7", "'late'|8"}));

    // No entry lacks a number now, so the step has nothing to do and stays silent.
    EXPECT_EQ(reopen().find("assigned sequence numbers"), std::string::npos);
}

// The trigger refuses only "b". Entry "a" has the earlier time and is numbered before it, so its
// NULL afterwards shows that the numbering is undone as a whole.
TEST_F(Migrations, FailedAuditBackFillStopsTheOpenAndNumbersNothing) {
    exec(
        "INSERT INTO audit_log (id, event_type, engine, edition, audio_source, model_path, "
        "app_version, os_version, checksum, created_at) VALUES "
        "('a', 'e', 'x', 'ed', 'mic', 'm', 'v', 'os', 'c', '1'), "
        "('b', 'e', 'x', 'ed', 'mic', 'm', 'v', 'os', 'c', '2');"
        "CREATE TRIGGER refuse BEFORE UPDATE ON audit_log WHEN old.id = 'b' "
        "BEGIN SELECT RAISE(ABORT, 'entry is locked'); END;");
    // This step's failure fails the open itself, unlike the shortcut cleanup and the history
    // figures below, which are only logged.
    reopen_expecting_failure("Query error: entry is locked");
    EXPECT_EQ(rows("SELECT id, seq FROM audit_log ORDER BY id"), (Rows{"'a'|NULL", "'b'|NULL"}));
}

// A database whose shortcuts table predates spoken names.
class SpokenNames : public Migrations {
  protected:
    // The new table has no spoken_name column. The first two rows hold the built-in text, while
    // "/rx" has a built-in trigger with the user's own expansion.
    void SetUp() override {
        exec(
            "DROP TABLE expander_snippets;"
            "CREATE TABLE expander_snippets (id TEXT PRIMARY KEY, trigger TEXT NOT NULL UNIQUE, "
            "expansion TEXT NOT NULL, category TEXT DEFAULT 'general', case_sensitive INTEGER "
            "DEFAULT 1, enabled INTEGER DEFAULT 1, created_at TEXT NOT NULL, pack_id TEXT NOT "
            "NULL DEFAULT '');"
            "INSERT INTO expander_snippets (id, trigger, expansion, category, created_at) VALUES "
            "('1', '/soap', 'Subjective:' || char(10) || char(10) || 'Objective:' || char(10) || "
            "char(10) || 'Assessment:' || char(10) || char(10) || 'Plan:' || char(10), 'medical', "
            "'c'),"
            "('2', '/vitals', 'Vitals: BP {bp}, HR {hr}, RR {rr}, Temp {temp}, SpO2 {spo2}%, "
            "Weight {weight}.', 'medical', 'c'),"
            "('3', '/rx', 'My own prescription layout', 'medical', 'c');");
    }
    Rows names() { return rows("SELECT trigger, spoken_name FROM expander_snippets ORDER BY id"); }
};

// Trigger and expansion both have to match: "/rx" matches by trigger only and gets an empty name.
TEST_F(SpokenNames, OnlyUneditedBuiltInShortcutsGetTheirNames) {
    reopen();
    EXPECT_EQ(names(), (Rows{"'/soap'|'soap note'", "'/vitals'|'vitals'", "'/rx'|''"}));
}

// The presence of the column is what tells the step that it already ran. Without that check, names
// left empty would be filled in at each start.
TEST_F(SpokenNames, ExistingColumnIsNotTouched) {
    exec("ALTER TABLE expander_snippets ADD COLUMN spoken_name TEXT NOT NULL DEFAULT '';");
    reopen();
    EXPECT_EQ(names(), (Rows{"'/soap'|''", "'/vitals'|''", "'/rx'|''"}));
}

// Registered on every connection of the crashing child only.
void crash_now(sqlite3_context*, int, sqlite3_value**) { _exit(7); }
// It has the signature SQLite expects of an extension's entry point, so it can be called for each
// new connection and give it the function that the trigger below needs.
int register_crash_function(sqlite3* connection, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function_v2(connection, "crash_now", 0, SQLITE_UTF8, nullptr, crash_now,
                                      nullptr, nullptr, nullptr);
}

TEST_F(SpokenNames, CrashAfterTheColumnIsAddedLeavesTheMigrationToTheNextStart) {
    // SQLite does not look up crash_now when the trigger is created, only when it is used, so this
    // connection can store it without knowing the function. It fires on the first name written,
    // after the column was added.
    exec("CREATE TRIGGER crash AFTER UPDATE ON expander_snippets BEGIN SELECT crash_now(); END;");
    // An SQLite connection must not be carried into a forked process, so it is closed before the
    // child starts.
    database_.reset();
    const int code = testing::run_in_child([&] {
        // The registration holds for the whole process. Done inside the child, it leaves the
        // parent's connections without the function.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(register_crash_function));
        (void)open_database_file(file().string(), false);
        // Reached only if the crash did not happen; the 0 then fails the check for 7.
        return 0;
    });
    ASSERT_EQ(code, 7) << "the child should have died inside the migration";

    // Connecting without the opening steps shows the file as the crash left it. The column must be
    // gone again: if it had been kept, the next open would take the step as done and the names
    // would stay empty.
    auto raw = Database::connect(file().string());
    database_ = std::move(*raw);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM pragma_table_info('expander_snippets') "
                      "WHERE name = 'spoken_name'"),
              0);
    // The trigger has to go before the next open, because the parent does not know crash_now and
    // its updates would fail.
    exec("DROP TRIGGER crash;");
    reopen();
    EXPECT_EQ(names(), (Rows{"'/soap'|'soap note'", "'/vitals'|'vitals'", "'/rx'|''"}));
}

// Holds five built-in medical shortcuts, some with changes by the user, and the records of what
// was seeded for which edition.
class LegacyMedicalShortcuts : public Migrations {
  protected:
    // "/soap", "/vitals" and "/datenote" count as unchanged, "/vitals" even with an empty spoken
    // name. "/rx" differs by its spoken name and "/pe" by its pack. Of the seed records, the one
    // for insurance names a snippet and the others have NULL there.
    void SetUp() override {
        // Every built-in shortcut as seeded, then the user's changes to some of them.
        exec(
            "INSERT INTO expander_snippets (id, trigger, expansion, category, created_at, "
            "spoken_name) VALUES "
            "('1', '/soap', 'Subjective:' || char(10) || char(10) || 'Objective:' || char(10) || "
            "char(10) || 'Assessment:' || char(10) || char(10) || 'Plan:' || char(10), 'medical', "
            "'c', 'soap note'),"
            "('2', '/vitals', 'Vitals: BP {bp}, HR {hr}, RR {rr}, Temp {temp}, SpO2 {spo2}%, "
            "Weight {weight}.', 'medical', 'c', ''),"
            "('3', '/datenote', 'Date of Service: %date%' || char(10) || 'Provider: "
            "{provider_name}' || char(10) || 'Patient: {patient_name}' || char(10) || 'MRN: "
            "{mrn}', 'medical', 'c', 'date of service'),"
            "('4', '/rx', 'Medication: {medication}' || char(10) || 'Dose: {dose}' || char(10) "
            "|| 'Route: {route}' || char(10) || 'Frequency: {frequency}' || char(10) || "
            "'Duration: {duration}' || char(10) || 'Refills: {refills}' || char(10) || "
            "'Instructions: {instructions}', 'medical', 'c', 'my rx');"
            "INSERT INTO expander_snippets (id, trigger, expansion, category, created_at, "
            "pack_id) VALUES ('5', '/pe', 'Physical Examination:' || char(10) || 'Vitals: See "
            "flowsheet.' || char(10) || 'General: Alert and oriented, no acute distress.' || "
            "char(10) || 'HEENT: Normocephalic, atraumatic. PERRLA. Oropharynx clear.' || "
            "char(10) || 'Neck: Supple, no lymphadenopathy.' || char(10) || 'Cardiovascular: "
            "Regular rate and rhythm, no murmurs.' || char(10) || 'Lungs: Clear to auscultation "
            "bilaterally.' || char(10) || 'Abdomen: Soft, non-tender, non-distended, normoactive "
            "bowel sounds.' || char(10) || 'Extremities: No edema, pulses intact.' || char(10) "
            "|| 'Skin: Warm, dry, intact.', 'medical', 'c', 'team-pack');"
            "INSERT INTO preload_seeded (kind, set_name, key, snippet_id) VALUES "
            "('shortcut', 'legal', '/datenote', NULL), ('shortcut', 'finance', '/datenote', "
            "NULL), ('shortcut', 'insurance', '/datenote', 'kept-id'), "
            "('shortcut', 'healthcare', '/datenote', NULL), ('shortcut', 'legal', '/soap', NULL);");
    }
    Rows triggers() { return rows("SELECT trigger FROM expander_snippets ORDER BY id"); }
    Rows seeded() {
        return rows("SELECT set_name, key FROM preload_seeded ORDER BY set_name, key");
    }
    // These are the untouched contents in the order the two queries return them: triggers by id,
    // seed records by set name and key.
    const Rows all_triggers = {"'/soap'", "'/vitals'", "'/datenote'", "'/rx'", "'/pe'"};
    const Rows all_seeded = {"'finance'|'/datenote'", "'healthcare'|'/datenote'",
                             "'insurance'|'/datenote'", "'legal'|'/datenote'", "'legal'|'/soap'"};
};

constexpr const char* kLegacyKey = "migration.non_healthcare_medical_shortcuts_v1";

TEST_F(LegacyMedicalShortcuts, OtherEditionsLoseOnlyTheUnchangedOnes) {
    const std::string log = reopen(/*non_healthcare=*/true);
    EXPECT_NE(log.find("Removed 3 unchanged legacy medical shortcuts"), std::string::npos);
    // An own spoken name and pack membership are changes the user made.
    EXPECT_EQ(triggers(), (Rows{"'/rx'", "'/pe'"}));
    // Only the finance and legal records of "/datenote" go. The insurance one names a snippet,
    // healthcare is not an edition being cleaned, and the "/soap" record is outside this cleanup
    // although the shortcut itself was removed.
    EXPECT_EQ(seeded(),
              (Rows{"'healthcare'|'/datenote'", "'insurance'|'/datenote'", "'legal'|'/soap'"}));
    EXPECT_TRUE(has_meta(kLegacyKey));

    // Once done, never again: a built-in shortcut the user adds back afterwards stays.
    exec(
        "INSERT INTO expander_snippets (id, trigger, expansion, category, created_at) VALUES "
        "('9', '/vitals', 'Vitals: BP {bp}, HR {hr}, RR {rr}, Temp {temp}, SpO2 {spo2}%, "
        "Weight {weight}.', 'medical', 'c');");
    // The new row would match as unchanged, so only the stored key keeps it from being removed.
    EXPECT_EQ(reopen(true).find("Removed"), std::string::npos);
    EXPECT_EQ(triggers(), (Rows{"'/rx'", "'/pe'", "'/vitals'"}));
}

TEST_F(LegacyMedicalShortcuts, HealthcareKeepsThem) {
    reopen(/*non_healthcare=*/false);
    EXPECT_EQ(triggers(), all_triggers);
    EXPECT_EQ(seeded(), all_seeded);
    // The key is not stored when the cleanup is skipped for healthcare, so the skipped step is not
    // recorded as done.
    EXPECT_FALSE(has_meta(kLegacyKey));
}

// Switching a shortcut off counts as a change, so "/datenote" is kept, and its seed records are
// cleared only together with it.
TEST_F(LegacyMedicalShortcuts, DateNoteSeedRecordsStayWhenDateNoteStays) {
    exec("UPDATE expander_snippets SET enabled = 0 WHERE trigger = '/datenote';");
    reopen(true);
    EXPECT_EQ(seeded(), all_seeded);
}

// The delete of the seed records fails, and the shortcuts must still be there afterwards, so both
// deletes stand or fall together. The open itself succeeds, and as the key is missing the cleanup
// can run again at a later start.
TEST_F(LegacyMedicalShortcuts, AFailingStatementRemovesNothing) {
    exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON preload_seeded "
        "BEGIN SELECT RAISE(ABORT, 'seed records are locked'); END;");
    const std::string log = reopen(true);
    EXPECT_NE(log.find("Legacy medical shortcut cleanup skipped: Query error: seed records are "
                       "locked"),
              std::string::npos);
    EXPECT_EQ(triggers(), all_triggers);
    EXPECT_EQ(seeded(), all_seeded);
    EXPECT_FALSE(has_meta(kLegacyKey));
}

// The suffix must stand at the very end, so ".legal.beta" does not count, and something must come
// before it, so ".legal" alone does not either. An unknown or empty identifier gives false, which
// leaves the shortcuts in place.
TEST(EditionIdentifiers, OnlyTheNonHealthcareSuffixesRunTheCleanup) {
    struct Case {
        const char* identifier;
        bool non_healthcare;
    };
    for (const auto& c : {Case{"com.example.marrowtindle.desktop", true},
                          Case{"com.example.marrowtindle.legal", true},
                          Case{"com.example.marrowtindle.finance", true},
                          Case{"com.example.marrowtindle.insurance", true},
                          Case{"com.example.marrowtindle.healthcare", false},
                          Case{"com.example.marrowtindle.legal.beta", false}, Case{".legal", false},
                          Case{"", false}}) {
        EXPECT_EQ(is_non_healthcare_identifier(c.identifier), c.non_healthcare) << c.identifier;
    }
}

TEST_F(Migrations, SearchIndexRebuildRunsOnce) {
    // A newly created database already has the key, so the rebuild has to be provoked by deleting
    // it further down.
    EXPECT_TRUE(has_meta("migration.fts_rebuild_v1"));
    // The "delete-all" command empties the search index but leaves the transcriptions, so a search
    // finds the row again only after a rebuild.
    exec(
        "INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, "
        "created_at, updated_at) VALUES ('a', 'quiet words', 's', 0, 0, 'c', 'u');"
        "INSERT INTO transcriptions_fts(transcriptions_fts) VALUES('delete-all');");
    // With the key in place the open does not rebuild, and the emptied index stays empty.
    reopen();
    EXPECT_TRUE(rows("SELECT rowid FROM transcriptions_fts WHERE transcriptions_fts MATCH "
                     "'quiet'")
                    .empty());

    // Without the key the next open rebuilds the index from the stored text, and row 1 is found
    // again.
    exec("DELETE FROM mt_meta WHERE key = 'migration.fts_rebuild_v1';");
    reopen();
    EXPECT_EQ(rows("SELECT rowid FROM transcriptions_fts WHERE transcriptions_fts MATCH 'quiet'"),
              Rows{"1"});
}

// A file from before the figures table: history rows and no figures.
constexpr const char* kHistoryWithoutFigures =
    "INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, created_at, "
    "updated_at, target_app) VALUES ('a', 'three short words', 's', 5, 1.5, "
    "'2024-03-01T23:30:00+00:00', 'u', 'EPIC'), ('b', '', 's', 7, 0, 'later', 'u', '');"
    "DELETE FROM history_figures;"
    "DELETE FROM mt_meta WHERE key LIKE '%history_figures%';";

TEST_F(Migrations, HistoryFiguresAreFilledForAnOlderFile) {
    EXPECT_TRUE(has_meta("migration.history_figures_v1"));
    // Of the two history rows, one has a proper time and three words, the other an empty text and
    // "later" as its time.
    exec(kHistoryWithoutFigures);
    reopen();
    EXPECT_TRUE(has_meta("migration.history_figures_v1"));
    // The local day and hour are compared with SQLite's own conversion, not with fixed values,
    // since 23:30 UTC already falls on the next day in zones further east. IS treats two NULLs as
    // equal, which the second row needs: "later" is no date, so its local day is NULL. Its empty
    // text counts 0 words.
    EXPECT_EQ(rows("SELECT row, created_at, word_count, local_day IS DATE(created_at, "
                   "'localtime'), local_hour IS CAST(strftime('%H', created_at, 'localtime') AS "
                   "INTEGER), local_day IS NULL, audio_length_secs, duration_ms, target_app "
                   "FROM history_figures ORDER BY row"),
              (Rows{"1|'2024-03-01T23:30:00+00:00'|3|1|1|0|1.5|5|'EPIC'",
                    "2|'later'|0|1|1|1|0.0|7|''"}));
}

// The trigger refuses only row 2, so a count of 0 means that row 1 was not kept either. The open
// still succeeds, with the failure in the log and no key stored.
TEST_F(Migrations, AFailingHistoryFiguresFillStoresNothing) {
    exec(kHistoryWithoutFigures);
    exec(
        "CREATE TRIGGER refuse_b BEFORE INSERT ON history_figures WHEN new.row = 2 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string log = reopen();
    EXPECT_NE(log.find("History figures migration failed: "), std::string::npos);
    EXPECT_FALSE(has_meta("migration.history_figures_v1"));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM history_figures"), 0);

    exec("DROP TRIGGER refuse_b;");
    // As the key is missing, this open tries again and fills both rows.
    reopen();
    EXPECT_EQ(integer("SELECT COUNT(*) FROM history_figures"), 2);
}

TEST_F(Migrations, LearnedTargetsMigrationRetriesUntilItSucceeds) {
    // Hooks left by another test could change which words count as common, and with them whether
    // "Zyrtec" is learned.
    set_word_test_hooks({});
    // The second candidate's original is a blob instead of text and cannot be read. The first,
    // with its count of 3, would be learned without it.
    exec(
        "DELETE FROM mt_meta WHERE key = 'migration.learned_targets_v1';"
        "INSERT INTO correction_candidates (original, corrected, occurrence_count, created_at, "
        "updated_at) VALUES ('zertec', 'Zyrtec', 3, 'c', 'u'), (X'00', 'Broken', 1, 'c', 'u');");
    std::string log = reopen();
    EXPECT_NE(log.find("Learned targets migration failed: Query error: "), std::string::npos);
    EXPECT_FALSE(has_meta("migration.learned_targets_v1"));
    // The good candidate is not stored on its own: one unreadable row holds back the whole step.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM dictionary"), 0);

    // Removing the bad row is enough. The key was not stored, so the next open repeats the step
    // and now learns the one term.
    exec("DELETE FROM correction_candidates WHERE corrected = 'Broken';");
    log = reopen();
    EXPECT_NE(log.find("Learned 1 term(s) from Apply and Learn into the dictionary"),
              std::string::npos);
    EXPECT_TRUE(has_meta("migration.learned_targets_v1"));
    EXPECT_EQ(rows("SELECT id, alternatives FROM dictionary"),
              Rows{"'learned-Zyrtec'|'[\"zertec\"]'"});
}

}  // namespace
}  // namespace mt::services
