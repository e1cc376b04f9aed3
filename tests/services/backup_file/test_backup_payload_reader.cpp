// Reading a decrypted payload: the byte-exact round trip of every record kind, and one table of
// the reading rules of the payload and its records.
#include "services/backup/backup_payload.h"
#include "services/backup/backup_payload_reader.h"

#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

// Checks the payload reader from two sides: a full payload must survive writing, reading and
// writing again, and hand-written JSON must be accepted or refused by rule. full_data feeds the
// round trip, while with_user wraps a single user-data value in an otherwise valid payload for the
// other two tests. The rules table looks only at success or at part of the error text; the last
// test checks the values that absent members turn into.
BackupData full_data() {
    BackupData data;
    data.created_at = "2026-12-14T09:30:15.042+00:00";
    // The quotes and the line break in the text bring JSON escaping into the round trip.
    TranscriptionRecord record{"r1", "Hello \"there\"\n", "dictation", 1500, 1.5,
                               "2026-12-01T10:00:00+00:00", "2026-12-01T10:00:00+00:00", true,
                               {"a", "b"}, "Notes"};
    data.payload.transcriptions = {record};
    // A list of pairs that start with a string becomes a JSON object. The empty array is spelled
    // out because plain {} would give null.
    data.payload.settings = {{"settings", {{"hotkey", "Ctrl+Space"}}}, {"appModes", nlohmann::json::array()}};
    BackupUserData user;
    // Members with a default on reading get another value here: user_modified true and vocab_set
    // "Clients", as with enabled false on the voice command below. A reader that lost them would
    // otherwise still pass.
    user.dictionary = {{"t1", "Xylo", {"zylo"}, "general", true, "general", "2026", true, "Clients"}};
    user.dictionary_deleted = {{"healthcare-0123456789abcdef", "healthcare"}};
    user.shortcuts = {{"s1", "/sig", "Best regards", "general", false, true, "2026", "sign off"}};
    user.shortcuts_seeded = std::vector<SeededShortcut>{{"medical", "/bp"}};
    // The negative id shows that ids are read as signed numbers.
    user.learned_corrections = {{-4, "teh", "the", 3, true, "2026", "2027"}};
    user.vocab_sets = {{"Clients", false, std::nullopt}};
    // Has one step of each of the four kinds, and a key step with times 2 so that the count has to
    // be written and read.
    user.voice_commands = {{"v1", "sign it", {TextStep{"x"}, KeyStep{"tab", 2}, WaitStep{50}, ShortcutStep{"/sig"}}, false, "a", "b"}};
    user.packs = {{"p1", "Pack", "legal", {"Clients"}, "c", "i", {{"Xylo", "Clients"}}, {"/sig"}}};
    data.payload.user_data = std::move(user);
    return data;
}

TEST(BackupPayloadReader, EveryRecordKindReadsBackToTheSameBytes) {
    const auto text = write_backup_data(full_data());
    auto read = read_backup_data(text);
    ASSERT_TRUE(read) << read.error();
    // Compares the rewritten text, not the structures, so a value the reader changed shows up as
    // different bytes.
    EXPECT_EQ(write_backup_data(*read), text);
    // Trailing white space is allowed; nothing else is.
    EXPECT_TRUE(read_backup_data(text + " \n"));
    EXPECT_FALSE(read_backup_data(text + "x"));
}

// A payload around one user-data record list.
std::string with_user(std::string_view user) {
    return std::string(R"({"version":1,"created_at":"c","transcriptions":[],"settings":{},"user_data":)") +
           std::string(user) + "}";
}

// The text is an owning string because many rows are joined at run time, while error points at a
// literal.
struct Case {
    const char* name;
    std::string text;
    const char* error;  // a part of the error text; nullptr: reads
};

TEST(BackupPayloadReader, ReadingRulesTable) {
    // audio_length_secs is a whole number here and 1.5 in full_data, so both forms must read. The
    // last member that full_data sets, "Notes", is left out and must not be required.
    const std::string record =
        R"({"id":"r","text":"t","source":"s","duration_ms":1,"audio_length_secs":3,"created_at":"c","updated_at":"u","is_favorite":false,"tags":[]})";
    // Has no braces of its own, so a row can put members before or after it. user_modified and
    // vocab_set are left out because they have defaults.
    const std::string term = R"("id":"t","term":"x","alternatives":[],"category":"g","use_in_prompt":true,"specialty":"general","created_at":"c")";
    // Ends inside the open steps array, so a row adds its step and then closes with "]}]}". The
    // command has only a phrase and steps, so the rows that read also show that its other members
    // are optional.
    const std::string step_head = R"({"dictionary":[],"voice_commands":[{"phrase":"p","steps":[)";
    // Null and absent differ: user_data, settings, term_count and shortcuts_seeded may be null,
    // vocab_set may be absent but not null, and settings must be present. Unknown members are
    // skipped, repeated known ones refused. A record may also be an array in member order, if only
    // defaulted members are cut from its end: a term reads with 7 of 9 elements but not with 6.
    // Integers are strict: 2.0 and "5" fail, and an i64 id reads at 9223372036854775807 but not
    // one higher. Version 7 reads, as only its type is checked.
    const std::vector<Case> cases = {
        {"version 7 and unknown members at three levels",
         R"({"version":7,"extra":{"a":[1,{"b":null}]},"created_at":"c","transcriptions":[)" + record +
             R"(],"settings":null,"user_data":{"future":[1,2],"dictionary":[{"more":[[]],)" + term + "}]}}",
         nullptr},
        {"negative version", R"({"version":-1,"created_at":"c","transcriptions":[],"settings":{}})", "invalid value: integer `-1`, expected u32"},
        {"settings missing", R"({"version":1,"created_at":"c","transcriptions":[]})", "missing field `settings`"},
        {"member twice", R"({"version":1,"version":1,"created_at":"c","transcriptions":[],"settings":{}})", "duplicate field `version`"},
        {"user data null", with_user("null"), nullptr},
        {"term without its defaulted keys", with_user(R"({"dictionary":[{)" + term + "}]}"), nullptr},
        {"vocab_set null", with_user(R"({"dictionary":[{)" + term + R"(,"vocab_set":null}]})"), "invalid type: null, expected a string for `vocab_set`"},
        {"user_modified 0", with_user(R"({"dictionary":[{)" + term + R"(,"user_modified":0}]})"), "expected a boolean for `user_modified`"},
        {"term without specialty", with_user(R"({"dictionary":[{"id":"t","term":"x","alternatives":[],"category":"g","use_in_prompt":true,"created_at":"c"}]})"), "missing field `specialty`"},
        {"key twice in a record", with_user(R"({"dictionary":[{"term":"y",)" + term + "}]}"), "duplicate field `term`"},
        {"term as an array", with_user(R"({"dictionary":[["t","x",[],"g",true,"general","c"]]})"), nullptr},
        {"array too short", with_user(R"({"dictionary":[["t","x",[],"g",true,"general"]]})"), "invalid length 6, expected struct DictionaryTerm with 9 elements"},
        {"step tag in capitals", with_user(step_head + R"({"type":"Key","key":"tab"}]}]})"), "unknown variant `Key`, expected one of `text`, `key`, `wait`, `shortcut`"},
        {"step without type", with_user(step_head + R"({"key":"tab"}]}]})"), "missing field `type`"},
        {"key step, type last, times default", with_user(step_head + R"({"key":"tab","type":"key"}]}]})"), nullptr},
        {"times 2.0", with_user(step_head + R"({"type":"key","key":"tab","times":2.0}]}]})"), "invalid type"},
        {"times -1", with_user(step_head + R"({"type":"key","key":"tab","times":-1}]}]})"), "invalid value"},
        {"ms quoted", with_user(step_head + R"({"type":"wait","ms":"5"}]}]})"), "invalid type"},
        {"term_count null", with_user(R"({"vocab_sets":[{"name":"A","active":true,"term_count":null}]})"), nullptr},
        {"term_count -3", with_user(R"({"vocab_sets":[{"name":"A","active":true,"term_count":-3}]})"), "invalid value: integer `-3`, expected u64"},
        {"set as name and flag", with_user(R"({"vocab_sets":[["A",true]]})"), nullptr},
        {"pack of id and name", with_user(R"({"packs":[{"id":"p","name":"n"}]})"), nullptr},
        {"pack term of one string", with_user(R"({"packs":[{"id":"p","name":"n","terms":[["x"]]}]})"), "invalid length 1, expected a tuple of size 2"},
        {"correction id quoted", with_user(R"({"learned_corrections":[{"id":"1","original":"a","corrected":"b","occurrence_count":1,"auto_added":false,"created_at":"c","updated_at":"u"}]})"), "expected i64 for `id`"},
        {"correction id at the i64 limit", with_user(R"({"learned_corrections":[{"id":9223372036854775807,"original":"a","corrected":"b","occurrence_count":1,"auto_added":false,"created_at":"c","updated_at":"u"}]})"), nullptr},
        {"correction id past it", with_user(R"({"learned_corrections":[{"id":9223372036854775808,"original":"a","corrected":"b","occurrence_count":1,"auto_added":false,"created_at":"c","updated_at":"u"}]})"), "invalid value: integer `9223372036854775808`, expected i64"},
        {"seeded list null", with_user(R"({"shortcuts_seeded":null})"), nullptr},
        {"list given as an object", with_user(R"({"shortcuts":{}})"), "invalid type: a map, expected a sequence for `shortcuts`"},
        {"record without tags", R"({"version":1,"created_at":"c","settings":{},"transcriptions":[{"id":"r","text":"t","source":"s","duration_ms":1,"audio_length_secs":3,"created_at":"c","updated_at":"u","is_favorite":false}]})", "missing field `tags`"},
        {"duration 1.5", R"({"version":1,"created_at":"c","settings":{},"transcriptions":[{"id":"r","text":"t","source":"s","duration_ms":1.5,"audio_length_secs":3,"created_at":"c","updated_at":"u","is_favorite":false,"tags":[]}]})", "duration_ms"},
        {"not an object", "[]", "expected struct BackupData"},
        {"truncated", R"({"version":1,"created_at":)", "at line 1 column"},
    };
    for (const auto& c : cases) {
        const auto read = read_backup_data(c.text);
        if (c.error == nullptr) {
            // GoogleTest evaluates the streamed message only when the check fails, so error() is
            // not called on a successful read.
            EXPECT_TRUE(read) << c.name << ": " << read.error();
            continue;
        }
        // Stops the whole test if a row reads unexpectedly, because the checks below need an error
        // to look at.
        ASSERT_FALSE(read) << c.name;
        EXPECT_NE(read.error().find(c.error), std::string::npos) << c.name << ": " << read.error();
        // Every failure says where the reader stopped.
        EXPECT_NE(read.error().find(" at line "), std::string::npos) << c.name << ": " << read.error();
    }
}

TEST(BackupPayloadReader, DefaultsAndAbsentListsReadAsThePartsSay) {
    // The text step carries a times member, which belongs to key steps. It is ignored like an
    // unknown one, so the step equals a plain TextStep.
    auto read = read_backup_data(with_user(R"({"dictionary":[{"id":"t","term":"x","alternatives":[],"category":"g","use_in_prompt":true,"specialty":"general","created_at":"c"}],"voice_commands":[{"phrase":"p","steps":[{"type":"text","text":"a","times":4}]}],"vocab_sets":[["A",true]]})"));
    ASSERT_TRUE(read) << read.error();
    // Refers into read, which must outlive it. The unchecked dereference relies on with_user
    // having supplied a user_data object.
    const auto& user = *read->payload.user_data;
    // An absent list leaves the optional empty, while the [] read further down gives one that is
    // set but holds nothing. The reader has to keep the two apart.
    EXPECT_FALSE(user.shortcuts_seeded);
    EXPECT_FALSE(user.dictionary[0].user_modified);
    EXPECT_EQ(user.dictionary[0].vocab_set, "");
    EXPECT_TRUE(user.voice_commands[0].enabled);
    EXPECT_EQ(user.voice_commands[0].steps[0], VoiceCommandStep(TextStep{"a"}));
    EXPECT_FALSE(user.vocab_sets[0].term_count);
    auto seeded = read_backup_data(with_user(R"({"shortcuts_seeded":[]})"));
    ASSERT_TRUE(seeded);
    EXPECT_TRUE(seeded->payload.user_data->shortcuts_seeded);
    // settings may be any JSON value, here an array, and is kept as it is. Without a user_data
    // member the optional stays empty.
    auto bare = read_backup_data(R"({"version":1,"created_at":"c","transcriptions":[],"settings":[1]})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->payload.user_data);
    EXPECT_EQ(bare->payload.settings, nlohmann::json::array({1}));
}

}  // namespace
}  // namespace mt::services::backup
