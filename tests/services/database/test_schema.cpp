/*
 * Checks what opening a database file does: the schema it creates, the triggers that keep the
 * search index and the dictionary version in step, the upgrade of an older file, and the errors
 * for files that are damaged or cannot be written. The FreshDatabase cases work on a database the
 * fixture has opened, while the OpenDatabase cases call open_database themselves on folders they
 * prepare. Results are compared as text: query_rows gives one string per row, with | between
 * columns, quotes around text and bare numbers. Cases that reopen a file let go of the first
 * connection beforehand.
 */
#include "database_test_support.h"
#include "services/database/database.h"
#include "support/build_paths.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using testing::DatabaseTest;
using testing::query_rows;
using testing::TempFolder;

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::filesystem::path kTestDir =
    std::filesystem::path(MT_SOURCE_DIR) / "tests/services/database";

// Every schema object with its stored SQL, then every table's columns as pragma_table_info
// gives them (name, type, not null, default, primary key position).
std::string schema_listing(Database& database) {
    std::string listing;
    // Sorting by type and name keeps the listing independent of the order in which objects were
    // created.
    for (const auto& row : query_rows(database,
                                      "SELECT type, name, tbl_name, sql FROM sqlite_master "
                                      "ORDER BY type, name")) {
        listing += row + "\n";
    }
    for (const auto& table : query_rows(database,
                                        "SELECT name FROM sqlite_master WHERE type = 'table' "
                                        "ORDER BY name")) {
        // Strips the quotes that query_rows puts around text: 'dictionary' is 12 characters, and
        // substr(1, 10) leaves dictionary.
        const std::string name = table.substr(1, table.size() - 2);
        // The table name is selected as a constant so that each column line says which table it
        // belongs to. The column notnull needs its double quotes because NOTNULL is an SQL
        // keyword.
        for (const auto& column :
             query_rows(database, "SELECT '" + name +
                                      "', cid, name, type, \"notnull\", dflt_value, pk "
                                      "FROM pragma_table_info('" +
                                      name + "')")) {
            listing += column + "\n";
        }
    }
    return listing;
}

// The whole content of every ordinary table, in a stable order.
std::string content_dump(Database& database) {
    std::string dump;
    // Virtual tables are skipped, but the tables in which the full-text index stores its data are
    // ordinary ones and do appear in the dump.
    for (const auto& table :
         query_rows(database,
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE "
                    "'CREATE VIRTUAL%' ORDER BY name")) {
        const std::string name = table.substr(1, table.size() - 2);
        dump += name + ":\n";
        for (const auto& row : query_rows(database, "SELECT * FROM \"" + name + "\" ORDER BY 1")) {
            dump += row + "\n";
        }
    }
    return dump;
}

// Names come in column order, which the upgrade test relies on to see that new columns follow the
// old ones.
std::vector<std::string> column_names(Database& database, const std::string& table) {
    std::vector<std::string> names;
    for (auto row : query_rows(database, "SELECT name FROM pragma_table_info('" + table + "')")) {
        names.push_back(row.substr(1, row.size() - 2));
    }
    return names;
}

// Adds nothing to DatabaseTest; it only gives these cases their own suite name.
class FreshDatabase : public DatabaseTest {};

TEST_F(FreshDatabase, SchemaMatchesGoldenListing) {
    const std::string listing = schema_listing(db());
    const std::filesystem::path golden = kTestDir / "golden/schema.txt";
    // Setting MT_UPDATE_GOLDEN to any value, even an empty one, rewrites the golden file first, so
    // the comparison below then reads back the new listing. Look through the changed file before
    // keeping it.
    if (std::getenv("MT_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << listing;
    EXPECT_EQ(listing, read_file(golden));
    // The version counter is a single row that starts at 0; the counts in
    // DictionaryVersionRisesOncePerChangedRow build on this.
    EXPECT_EQ(rows("SELECT id, version FROM dictionary_version"), std::vector<std::string>{"1|0"});
}

TEST_F(FreshDatabase, SecondOpenChangesNothing) {
    exec(
        "INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, "
        "created_at, updated_at) VALUES ('t', 'hello there', 'live', 1, 1.0, 'c', 'u');"
        "INSERT INTO dictionary (id, term, created_at) VALUES ('d', 'Term', 'c');");
    const std::string schema = schema_listing(db());
    const std::string content = content_dump(db());
    // The first connection must go before the file is opened again, so that the second open works
    // from what is on disk.
    database_.reset();

    auto again = open_database_file(file().string(), false);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(schema_listing(**again), schema);
    // The dump includes dictionary_version, so a second open that merely rewrote a dictionary row
    // with the same values would still show up here as a higher version.
    EXPECT_EQ(content_dump(**again), content);
}

TEST_F(FreshDatabase, FullTextIndexFollowsEveryChange) {
    // Index entries and transcriptions are paired by rowid, so a hit counts only if its row still
    // exists.
    auto matches = [&](const std::string& word) {
        return rows(
            "SELECT t.id FROM transcriptions_fts f JOIN transcriptions t ON t.rowid = "
            "f.rowid WHERE transcriptions_fts MATCH '" +
            word + "' ORDER BY t.id");
    };
    exec(
        "INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, "
        "created_at, updated_at) VALUES ('a', 'apple pie', 's', 0, 0, 'c', 'u'), "
        "('b', 'banana bread', 's', 0, 0, 'c', 'u');");
    EXPECT_EQ(matches("apple"), std::vector<std::string>{"'a'"});

    // Replacing a text must also take the old words out of the index, hence the check that apple
    // no longer matches.
    exec("UPDATE transcriptions SET text = 'cherry tart' WHERE id = 'a';");
    EXPECT_TRUE(matches("apple").empty());
    EXPECT_EQ(matches("cherry"), std::vector<std::string>{"'a'"});

    // An update of another column rewrites the index entry with the same text.
    exec("UPDATE transcriptions SET is_favorite = 1 WHERE id = 'b';");
    EXPECT_EQ(matches("banana"), std::vector<std::string>{"'b'"});

    exec("DELETE FROM transcriptions WHERE id = 'b';");
    EXPECT_TRUE(matches("banana").empty());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM transcriptions_fts"), 1);
    // The index holds exactly what the table holds.
    exec("INSERT INTO transcriptions_fts(transcriptions_fts, rank) VALUES('integrity-check', 1);");
}

TEST_F(FreshDatabase, DictionaryVersionRisesOncePerChangedRow) {
    exec(
        "INSERT INTO dictionary (id, term, created_at) VALUES ('1', 'a', 'c'), ('2', 'b', 'c'), "
        "('3', 'c', 'c');");
    EXPECT_EQ(integer("SELECT version FROM dictionary_version"), 3);
    // Assigning a column to itself still counts: the statement touches three rows, so the version
    // goes from 3 to 6. The delete below touches one and makes it 7.
    exec("UPDATE dictionary SET category = category;");
    EXPECT_EQ(integer("SELECT version FROM dictionary_version"), 6);
    exec("DELETE FROM dictionary WHERE id = '1';");
    EXPECT_EQ(integer("SELECT version FROM dictionary_version"), 7);
}

TEST(OldDatabase, GainsExactlyTheAddedColumnsAndKeepsItsRows) {
    TempFolder folder;
    const auto file = folder.path() / "marrowtindle.db";
    // The fixture's two rows as query_rows prints them, listing only columns that existed before
    // the upgrade.
    const std::vector<std::string> old_transcriptions = {
        "'t1'|'the patient walked in'|'live'|4000|4.5|'2024-03-01T10:00:00+00:00'|"
        "'2024-03-01T10:00:00+00:00'|1|'[\"clinic\"]'",
        "'t2'|'follow up in two weeks'|'file'|9000|9.0|'2024-03-02T11:00:00+00:00'|"
        "'2024-03-02T11:00:00+00:00'|0|'[]'"};
    {
        // The old file is built over a plain connection, without open_database_file, so that the
        // upgrade does not run yet. The block ends the connection before the next step.
        auto raw = Database::connect(file.string());
        ASSERT_TRUE(raw.has_value());
        testing::execute_sql(**raw, read_file(kTestDir / "fixtures/old_schema.sql"));
    }
    // The old column lists are read from the file before the upgrade, so the expected result is
    // the old list plus the additions.
    std::map<std::string, std::vector<std::string>> old_columns;
    {
        auto raw = Database::connect(file.string());
        for (const char* table :
             {"transcriptions", "dictionary", "expander_snippets", "preload_seeded", "audit_log"}) {
            old_columns[table] = column_names(**raw, table);
        }
    }

    auto opened = open_database_file(file.string(), false);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    Database& db = **opened;

    const std::map<std::string, std::vector<std::string>> added = {
        {"transcriptions", {"target_app"}},
        {"dictionary", {"specialty", "user_modified", "vocab_set", "pack_id", "as_listed"}},
        {"expander_snippets", {"pack_id", "spoken_name"}},
        {"preload_seeded",
         {"snippet_id", "seeded_expansion", "seeded_category", "seeded_case", "seeded_enabled",
          "seeded_spoken_name"}},
        {"audit_log", {"seq"}},
    };
    // Comparing whole lists catches a missing column, an unexpected one and a changed order alike.
    for (const auto& [table, columns] : added) {
        auto expected = old_columns[table];
        expected.insert(expected.end(), columns.begin(), columns.end());
        EXPECT_EQ(column_names(db, table), expected) << table;
    }

    EXPECT_EQ(query_rows(db,
                         "SELECT id, text, source, duration_ms, audio_length_secs, "
                         "created_at, updated_at, is_favorite, tags FROM transcriptions "
                         "ORDER BY id"),
              old_transcriptions);
    // Existing rows read the new column as empty text, not NULL.
    EXPECT_EQ(query_rows(db, "SELECT id, target_app FROM transcriptions ORDER BY id"),
              (std::vector<std::string>{"'t1'|''", "'t2'|''"}));
    EXPECT_EQ(query_rows(db,
                         "SELECT id, term, alternatives, specialty, user_modified, "
                         "vocab_set, pack_id FROM dictionary"),
              std::vector<std::string>{"'user-1'|'Zyrtec'|'[\"zertec\"]'|'general'|0|''|''"});
    // The old '/soap' snippet ends up with a spoken name, while '/sig' gets an empty one.
    EXPECT_EQ(query_rows(db,
                         "SELECT trigger, pack_id, spoken_name FROM expander_snippets "
                         "ORDER BY trigger"),
              (std::vector<std::string>{"'/sig'|''|''", "'/soap'|''|'soap note'"}));
    // Here the six added columns stay NULL, unlike the empty texts above, so the row shows that
    // nothing was recorded for them.
    EXPECT_EQ(
        query_rows(db, "SELECT * FROM preload_seeded"),
        std::vector<std::string>{"'shortcut'|'healthcare'|'/soap'|NULL|NULL|NULL|NULL|NULL|NULL"});
    // The existing audit row must receive a sequence number, not be left without one.
    EXPECT_EQ(query_rows(db, "SELECT id, seq FROM audit_log"), std::vector<std::string>{"'a1'|1"});
    // Rows written before the search index existed are found once it is rebuilt.
    EXPECT_EQ(query_rows(db,
                         "SELECT rowid FROM transcriptions_fts WHERE transcriptions_fts "
                         "MATCH 'weeks'"),
              std::vector<std::string>{"2"});
}

// Builds the full message for a known reason. It must match the program's wording exactly, since
// CorruptFileFailsAndIsLeftAsItWas compares the whole string.
std::string damaged_sentence(const std::filesystem::path& file, std::string_view reason) {
    return "The database file " + file.string() + " is damaged (" + std::string(reason) +
           "). Restore it from a backup, or move the file aside so that the program starts "
           "with a new database.";
}

// Holds the mutex and the slot that open_database works with; the slot starts empty for each case.
// open turns the result into text, where an empty string means success.
class OpenDatabase : public ::testing::Test {
  protected:
    std::string open(const std::filesystem::path& data_folder, bool on_demand = false) {
        auto opened = open_database(data_folder, mutex_, slot_, on_demand);
        return opened ? "" : opened.error();
    }
    // Declared first and so destroyed last, after slot_ has let go of the database inside the
    // folder.
    TempFolder temp_;
    std::timed_mutex mutex_;
    std::shared_ptr<Database> slot_;
};

TEST_F(OpenDatabase, FillsTheSlotOnceAndLeavesAFilledSlotAlone) {
    // Neither folder level exists yet, so the open has to create both.
    const auto folder = temp_.path() / "nested" / "com.example.marrowtindle.healthcare";
    std::string log = testing::capture_log([&] { EXPECT_EQ(open(folder), ""); });
    ASSERT_TRUE(slot_);
    EXPECT_TRUE(std::filesystem::exists(folder / "marrowtindle.db"));
    EXPECT_NE(log.find("Opening database at " + (folder / "marrowtindle.db").string()),
              std::string::npos);
    EXPECT_NE(log.find("Database initialized"), std::string::npos);
    EXPECT_EQ(log.find("on demand"), std::string::npos);

    auto* first = slot_.get();
    // Passing true would log the on-demand line if anything were opened; the empty log and the
    // unchanged pointer show that a filled slot ends the call early.
    log = testing::capture_log([&] { EXPECT_EQ(open(folder, true), ""); });
    EXPECT_EQ(slot_.get(), first);
    EXPECT_EQ(log, "");
}

TEST_F(OpenDatabase, OnDemandOpenSaysSo) {
    const auto folder = temp_.path() / "com.example.marrowtindle.legal";
    const std::string log = testing::capture_log([&] { EXPECT_EQ(open(folder, true), ""); });
    EXPECT_NE(log.find("[SETUP] Database was missing at runtime; initializing on demand at " +
                       (folder / "marrowtindle.db").string()),
              std::string::npos);
}

TEST_F(OpenDatabase, FolderThatCannotBeCreatedFails) {
    // A regular file in the place of a parent folder makes creation fail even for root, which file
    // modes would not.
    std::ofstream(temp_.path() / "blocker") << "a file where the folder should be";
    const std::string error = open(temp_.path() / "blocker" / "com.example.app.legal");
    EXPECT_TRUE(error.starts_with("Failed to create app data dir: ")) << error;
    EXPECT_FALSE(slot_);
}

TEST_F(OpenDatabase, CorruptFileFailsAndIsLeftAsItWas) {
    const auto folder = temp_.path() / "com.example.app.legal";
    std::filesystem::create_directories(folder);
    // 4096 bytes of the letter Z lack the header that SQLite expects, which gives the reason "file
    // is not a database".
    const std::string garbage(4096, '\x5a');
    std::ofstream(folder / "marrowtindle.db", std::ios::binary) << garbage;

    EXPECT_EQ(open(folder), damaged_sentence(folder / "marrowtindle.db", "file is not a database"));
    EXPECT_FALSE(slot_);
    EXPECT_EQ(read_file(folder / "marrowtindle.db"), garbage);
}

// Before, a file damaged inside opened silently and went on being written.
TEST_F(OpenDatabase, DamageInsideTheFileStopsTheOpenAndLeavesTheFileAsItWas) {
    const auto folder = temp_.path() / "com.example.app.legal";
    ASSERT_EQ(open(folder), "");
    // 2000 rows of 400 characters make at least 800,000 bytes, well over the 64 KiB asked for
    // below, so the middle lies far from the header.
    const std::string text(400, 'w');
    for (int i = 0; i < 2000; ++i) {
        testing::execute_sql(*slot_, "INSERT INTO transcriptions (id, text, source, duration_ms, "
                                     "audio_length_secs, created_at, updated_at, is_favorite, "
                                     "tags) VALUES ('t" + std::to_string(i) + "', '" + text +
                                         "', 'dictation', 1, 1.0, 'c', 'u', 0, '[]')");
    }
    slot_.reset();

    const auto file = folder / "marrowtindle.db";
    std::string bytes = read_file(file);
    ASSERT_GT(bytes.size(), 64u * 1024);
    // The fixed seed gives the same damage on every run.
    std::mt19937 random(11);
    // Rounds down to a multiple of 4096: a file of 1,000,000 bytes gives 122 * 4096 = 499,712. The
    // header at the start stays intact, so the file still looks like a database and the damage has
    // to be found inside it.
    const std::size_t middle = bytes.size() / 2 / 4096 * 4096;
    for (std::size_t i = 0; i < 8192; ++i) bytes[middle + i] = static_cast<char>(random());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    // The reason in brackets depends on what the damage hit, so only the text before and after it
    // is compared.
    const std::string error = open(folder);
    EXPECT_TRUE(error.starts_with("The database file " + file.string() + " is damaged ("))
        << error;
    EXPECT_TRUE(error.ends_with(
        "). Restore it from a backup, or move the file aside so that the program starts with a "
        "new database."))
        << error;
    EXPECT_FALSE(slot_);
    EXPECT_EQ(read_file(file), bytes) << "nothing was written to the damaged file";
}

TEST_F(OpenDatabase, AnEmptyFileBecomesANewDatabase) {
    const auto folder = temp_.path() / "com.example.app.legal";
    std::filesystem::create_directories(folder);
    // Creates the file with zero bytes, which SQLite takes as a new, empty database and not as a
    // damaged one.
    std::ofstream(folder / "marrowtindle.db", std::ios::binary);
    EXPECT_EQ(open(folder), "");
    ASSERT_TRUE(slot_);
    EXPECT_EQ(testing::query_rows(*slot_, "SELECT COUNT(*) FROM transcriptions"),
              std::vector<std::string>{"0"});
}

// The permission tests run in a child without root rights, since root ignores file modes.
int as_unprivileged(const std::function<int()>& body) {
    // Only the returned number gets back to the test, so a body compares for itself and returns 0
    // or 1.
    return testing::run_in_child([&] {
        // The group is changed first, because after setuid the process no longer has the right to
        // do so. 90 differs from the codes of the bodies and marks a failed switch.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
        return body();
    });
}

TEST_F(OpenDatabase, ReadOnlyFolderFailsWithConnectionError) {
    const auto folder = temp_.path() / "com.example.app.desktop";
    std::filesystem::create_directories(folder);
    // Mode 0555 allows listing and entering the folder but not creating the database file in it.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    const int code = as_unprivileged([&] {
        return open(folder) ==
                       "Failed to initialize database: Database connection error: "
                       "unable to open database file"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "marrowtindle.db"));
}

TEST_F(OpenDatabase, ReadOnlyFileFailsAtTheFirstWrite) {
    const auto folder = temp_.path() / "com.example.app.desktop";
    // The database is first created with write access, so the second open meets a complete file.
    ASSERT_EQ(open(folder), "");
    slot_.reset();
    // The file stays readable, so the expected error is the read-only text and not the connection
    // error of the case above.
    std::filesystem::permissions(folder / "marrowtindle.db", std::filesystem::perms(0444));
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    const int code = as_unprivileged([&] {
        // On a mismatch the child prints the message it got, since the parent sees only the exit
        // code; the comma expression then yields 1.
        const std::string error = open(folder);
        // Before: "Query error: attempt to write a readonly database".
        return error == "Failed to initialize database: " + std::string(kDatabaseReadOnlyText)
                   ? 0
                   : (std::fprintf(stderr, "%s\n", error.c_str()), 1);
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace mt::services
