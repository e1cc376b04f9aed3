// The payload of a seeded database, byte for byte: which rows go in, in which order, and which
// built-in terms stay out.
#include "services/backup/backup_payload.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

// Fills a new database file with hand-written rows, builds a payload from it and compares the
// written JSON with one golden string. The rows are inserted out of their output order and include
// odd values, so the string pins sorting, filtering and the conversion of stored columns to JSON.
// Renaming a member, moving it or printing a number differently breaks the comparison.
TEST(BackupPayload, ASeededDatabaseGivesTheGoldenPayload) {
    // Declared before the database, so it is destroyed after it: the database object is gone
    // before the folder that holds its file.
    mt::testing::TemporaryFolder root;
    auto database = open_database_file((root.path() / "marrowtindle.db").string(), false).value();
    // The three tables are emptied first so that only the rows below can reach the payload. The
    // transcriptions come out as c, a, b: the newest first, then a before b although b was
    // inserted first and both have the same created_at. For a, the tags 'not json' become [], the
    // NULL target_app becomes "" and the length 3 becomes 3.0. The settings are stored with z
    // before a and come out with sorted keys at both levels. An empty vocab_set is left out of a
    // term, while "Clients" is written.
    const char* seed =
        "DELETE FROM dictionary; DELETE FROM expander_snippets; DELETE FROM preload_seeded;"
        "INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, created_at, updated_at, is_favorite, tags, target_app) VALUES"
        " ('b', 'second', 'dictation', 1200, 1.5, '2026-12-01T10:00:00+00:00', '2026-12-01T10:00:00+00:00', 0, '[\"x\"]', 'Notes'),"
        " ('a', 'first', 'file', 5, 3, '2026-12-01T10:00:00+00:00', 'u', 1, 'not json', NULL),"
        " ('c', 'newest', 'dictation', 0, 0, '2026-12-02T10:00:00+00:00', 'u', 0, '[]', '');"
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, user_modified, vocab_set) VALUES"
        " ('healthcare-0123456789abcdef', 'untouched', '[]', 'healthcare', 1, 'general', 'c', 0, ''),"
        " ('finance-0123456789ABCDEF', 'untouched too', '[]', 'finance', 1, 'general', 'c', 0, ''),"
        " ('legal-0123456789ABCDEF', 'edited', '[]', 'legal', 1, 'general', 'c', 1, ''),"
        " ('finance-0123456789abcde', 'fifteen', '[]', 'finance', 1, 'general', 'c', 0, ''),"
        " ('insurance-0123456789abcdeg', 'not hex', '[]', 'insurance', 0, 'general', 'c', 0, ''),"
        " ('u1', 'Xylo', '[\"zylo\"]', 'general', 1, 'cardiology', 'c', 0, 'Clients');"
        "INSERT INTO dictionary_tombstones VALUES ('legal-00000000000000b2', 'legal', 'c');"
        "INSERT INTO vocab_sets (name, active, created_at) VALUES ('Clients', 0, 'c');"
        "INSERT INTO expander_snippets (id, trigger, expansion, category, case_sensitive, enabled, created_at, spoken_name) VALUES"
        " ('s1', '/sig', 'Regards', 'general', 0, 1, 'c', 'sign off');"
        "INSERT INTO preload_seeded (kind, set_name, key) VALUES ('shortcut', 'medical', '/bp');"
        "INSERT INTO correction_candidates (original, corrected, occurrence_count, auto_added, created_at, updated_at) VALUES"
        " ('teh', 'the', 3, 1, 'c', 'u');"
        "INSERT INTO mt_meta (key, value) VALUES ('backup_settings', '{\"z\":1,\"a\":{\"y\":2,\"b\":3}}')";
    // A failed statement ends the test here, since the golden string means nothing for a partly
    // seeded database.
    ASSERT_TRUE(database->execute_batch(seed));
    auto payload = build_backup_payload(*database);
    // The payload is dereferenced below, so a failed build has to stop the test first and show its
    // error.
    ASSERT_TRUE(payload) << payload.error();
    BackupData data;
    // The envelope's time is set by hand and not taken from a clock; the golden string contains
    // it, so it must be the same on every run.
    data.created_at = "2026-12-14T09:30:15.042+00:00";
    // The payload is moved out, so the local variable must not be read after this line.
    data.payload = std::move(*payload);
    // Untouched built-in terms (either letter case of the digits) stay out; an edited one, one
    // with 15 digits and one with a letter past f stay in.
    EXPECT_EQ(write_backup_data(data),
        R"({"version":1,"created_at":"2026-12-14T09:30:15.042+00:00","transcriptions":[{"id":"c","t)"
        R"(ext":"newest","source":"dictation","duration_ms":0,"audio_length_secs":0.0,"created_at":)"
        R"("2026-12-02T10:00:00+00:00","updated_at":"u","is_favorite":false,"tags":[],"target_app":)"
        R"(""},{"id":"a","text":"first","source":"file","duration_ms":5,"audio_length_secs":3.0,"cr)"
        R"(eated_at":"2026-12-01T10:00:00+00:00","updated_at":"u","is_favorite":true,"tags":[],"tar)"
        R"(get_app":""},{"id":"b","text":"second","source":"dictation","duration_ms":1200,"audio_le)"
        R"(ngth_secs":1.5,"created_at":"2026-12-01T10:00:00+00:00","updated_at":"2026-12-01T10:00:0)"
        R"(0+00:00","is_favorite":false,"tags":["x"],"target_app":"Notes"}],"settings":{"a":{"b":3,)"
        R"("y":2},"z":1},"user_data":{"dictionary":[{"id":"u1","term":"Xylo","alternatives":["zylo")"
        R"(],"category":"general","use_in_prompt":true,"specialty":"cardiology","created_at":"c","u)"
        R"(ser_modified":false,"vocab_set":"Clients"},{"id":"legal-0123456789ABCDEF","term":"edited)"
        R"(","alternatives":[],"category":"legal","use_in_prompt":true,"specialty":"general","creat)"
        R"(ed_at":"c","user_modified":true},{"id":"finance-0123456789abcde","term":"fifteen","alter)"
        R"(natives":[],"category":"finance","use_in_prompt":true,"specialty":"general","created_at")"
        R"(:"c","user_modified":false},{"id":"insurance-0123456789abcdeg","term":"not hex","alterna)"
        R"(tives":[],"category":"insurance","use_in_prompt":false,"specialty":"general","created_at)"
        R"(":"c","user_modified":false}],"dictionary_deleted":[{"id":"legal-00000000000000b2","cate)"
        R"(gory":"legal"}],"shortcuts":[{"id":"s1","trigger":"/sig","expansion":"Regards","category)"
        R"(":"general","case_sensitive":false,"enabled":true,"created_at":"c","spoken_name":"sign o)"
        R"(ff"}],"shortcuts_seeded":[{"set_name":"medical","trigger":"/bp"}],"learned_corrections":)"
        R"([{"id":1,"original":"teh","corrected":"the","occurrence_count":3,"auto_added":true,"crea)"
        R"(ted_at":"c","updated_at":"u"}],"vocab_sets":[{"name":"Clients","active":false}]}})");
}

}  // namespace
}  // namespace mt::services::backup
