/*
 * Pins the exact JSON text of the record writers, so key order, spacing and escapes all count. The
 * record cases go through written, which hands a writer an empty string and returns what it
 * appended. The backup and UTF-8 cases call the writers directly, the former because those writers
 * extend an object already begun. No state is shared between cases.
 */
#include "services/database/record_json.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

// Value is deduced from the argument, so callers must pass a real vector; a bare braced list would
// not compile here.
template <class Write, class Value>
std::string written(Write write, const Value& value) {
    std::string out;
    write(out, value);
    return out;
}

TEST(RecordJson, DictionaryTermsLeaveOutAnEmptySet) {
    DictionaryTerm term{.id = "legal-1",
                        .term = "Voir \"dire\"",
                        .alternatives = {"vwah dear"},
                        .category = "legal",
                        .use_in_prompt = true,
                        .specialty = "general",
                        .created_at = "2025-01-01T00:00:00+00:00",
                        .user_modified = false};
    // Raw strings keep their backslashes, so the quotes around dire are expected in escaped form.
    // vocab_set is not set, and its key must be absent, not an empty string.
    EXPECT_EQ(written(write_dictionary_term_json, term),
              R"({"id":"legal-1","term":"Voir \"dire\"","alternatives":["vwah dear"],)"
              R"("category":"legal","use_in_prompt":true,"specialty":"general",)"
              R"("created_at":"2025-01-01T00:00:00+00:00","user_modified":false})");
    // With a set name the key appears, last in the object. The emptied alternatives still give [],
    // so leaving out an empty value is not a rule for that list.
    term.vocab_set = "Court";
    term.alternatives.clear();
    EXPECT_EQ(
        written(serialize_dictionary_terms, std::vector{term}),
        R"([{"id":"legal-1","term":"Voir \"dire\"","alternatives":[],"category":"legal",)"
        R"("use_in_prompt":true,"specialty":"general","created_at":"2025-01-01T00:00:00+00:00",)"
        R"("user_modified":false,"vocab_set":"Court"}])");
}

TEST(RecordJson, SnippetsAlwaysCarryTheSpokenName) {
    const ExpanderSnippet snippet{.id = "s",
                                  .trigger = "/sig",
                                  .expansion = "Line\nTwo\t\x01",
                                  .category = "general",
                                  .case_sensitive = false,
                                  .enabled = true,
                                  .created_at = "c"};
    EXPECT_EQ(written(serialize_expander_snippets, std::vector{snippet}),
              R"([{"id":"s","trigger":"/sig","expansion":"Line\nTwo\t\u0001","category":"general",)"
              R"("case_sensitive":false,"enabled":true,"created_at":"c","spoken_name":""}])");
}

TEST(RecordJson, CorrectionCandidatesAndSets) {
    const CorrectionCandidate candidate{.id = -4,
                                        .original = "zertec",
                                        .corrected = "Zyrtec",
                                        .occurrence_count = 3,
                                        .auto_added = true,
                                        .created_at = "2025-01-01 10:00:00",
                                        .updated_at = "2025-01-02 10:00:00"};
    EXPECT_EQ(
        written(serialize_correction_candidates, std::vector{candidate}),
        R"([{"id":-4,"original":"zertec","corrected":"Zyrtec","occurrence_count":3,)"
        R"("auto_added":true,"created_at":"2025-01-01 10:00:00","updated_at":"2025-01-02 10:00:00"}])");
    EXPECT_EQ(written(serialize_correction_candidates, std::vector<CorrectionCandidate>{}), "[]");
    // The first count is 2^64 - 1, the largest 64-bit unsigned value; going through a signed
    // integer or a double would change its digits. A nullopt count drops the key.
    EXPECT_EQ(written(serialize_vocab_sets,
                      std::vector<VocabSet>{{"Cardio", true, 18446744073709551615ull},
                                            {"Off", false, std::nullopt}}),
              R"([{"name":"Cardio","active":true,"term_count":18446744073709551615},)"
              R"({"name":"Off","active":false}])");
}

TEST(RecordJson, VoiceCommandsWithTaggedSteps) {
    const VoiceCommand command{
        .id = "v1",
        .phrase = "sign off",
        .steps = {TextStep{"Regards"}, KeyStep{"return", 2}, WaitStep{500}, ShortcutStep{"/sig"}},
        .enabled = true,
        .created_at = "c",
        .updated_at = "u"};
    // Shared by the next two checks, so steps inside a command must read exactly as they do when
    // written alone.
    const std::string steps =
        R"([{"type":"text","text":"Regards"},{"type":"key","key":"return","times":2},)"
        R"({"type":"wait","ms":500},{"type":"shortcut","trigger":"/sig"}])";
    EXPECT_EQ(written(serialize_voice_command_steps, command.steps), steps);
    EXPECT_EQ(written(serialize_voice_commands, std::vector{command}),
              R"([{"id":"v1","phrase":"sign off","steps":)" + steps +
                  R"(,"enabled":true,"created_at":"c","updated_at":"u"}])");
    EXPECT_EQ(written(serialize_voice_command_steps, std::vector<VoiceCommandStep>{}), "[]");
    // An empty second half is still written, so a pair keeps two elements.
    EXPECT_EQ(written(serialize_string_pairs, std::vector<StringPair>{{"a", "b"}, {"c", ""}}),
              R"([["a","b"],["c",""]])");
}

TEST(RecordJson, BackupFieldsOnlyWhenNotEmpty) {
    // The closing brace is held back because the field writers append to an open object and bring
    // their own leading comma. For an empty list they must add nothing, not even the comma.
    std::string out = R"({"dictionary":[])";
    serialize_vocab_sets_field(out, {});
    serialize_voice_commands_field(out, {});
    serialize_packs_field(out, {});
    EXPECT_EQ(out + "}", R"({"dictionary":[]})");

    out = R"({"dictionary":[])";
    serialize_vocab_sets_field(out, {{"Cardio", true, std::nullopt}});
    // Only id and phrase are set; the expected enabled value, steps and dates come from the
    // defaults.
    serialize_voice_commands_field(out, {VoiceCommand{.id = "v", .phrase = "p"}});
    serialize_packs_field(out, {BackupPack{.id = "p1",
                                           .name = "Team",
                                           .edition = "legal",
                                           .sets = {"Court"},
                                           .created_at = "c",
                                           .imported_at = "i",
                                           .terms = {{"Voir dire", "Court"}, {"Tort", ""}},
                                           .shortcuts = {"/sig"}}});
    EXPECT_EQ(out + "}", R"({"dictionary":[],"vocab_sets":[{"name":"Cardio","active":true}],)"
                         R"("voice_commands":[{"id":"v","phrase":"p","steps":[],"enabled":true,)"
                         R"("created_at":"","updated_at":""}],"packs":[{"id":"p1","name":"Team",)"
                         R"("edition":"legal","sets":["Court"],"created_at":"c","imported_at":"i",)"
                         R"("terms":[["Voir dire","Court"],["Tort",""]],"shortcuts":["/sig"]}]})");
}

TEST(RecordJson, InvalidUtf8NeverBreaksTheOutput) {
    std::string out;
    // Valid two-byte and three-byte sequences pass unchanged. Byte ff cannot occur in UTF-8 and
    // becomes ef bf bd, which is U+FFFD. The space after \xff is needed in the literal, or the e
    // of end would be read as another hex digit.
    serialize_string_pairs(out, {{"caf\xc3\xa9 \xe2\x80\x94", "bad\xff end"}});
    EXPECT_EQ(out, "[[\"caf\xc3\xa9 \xe2\x80\x94\",\"bad\xef\xbf\xbd end\"]]");
}

}  // namespace
}  // namespace mt::services
