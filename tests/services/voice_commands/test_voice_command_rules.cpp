/*
 * Checks the rules a voice command must meet before it is stored, and its JSON form. The two
 * validators return no value for acceptance and otherwise one message for the user, so the tables
 * list each input with its exact text. Names and triggers in use are passed in as plain lists,
 * which keeps these checks free of a database. Key names have their own parser, and the JSON part
 * reads a record, writes it and reads it again.
 */
#include "services/database/record_json.h"
#include "services/voice_commands/voice_command_json.h"
#include "services/voice_commands/voice_command_keys.h"
#include "services/voice_commands/voice_command_rules.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using Steps = std::vector<VoiceCommandStep>;

// Repeats whole pieces, so a piece of several bytes gives that many characters, not that many
// bytes.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(VoiceCommandPhrase, RulesInOrder) {
    // Both lists hold normal forms already; only the phrase under test is normalized before it is
    // compared.
    const std::vector<std::string> spoken_names = {"sign off", "my address"};
    const std::vector<std::string> others = {"next field"};
    // Where a phrase breaks several rules, the order decides the message. "um, sign off" and "um
    // scratch that" are both refused for the filler, before the taken name or the built-in command
    // is mentioned. Reserved first words match as whole words, so "spelling fix" passes, and a
    // built-in command blocks only the exact phrase, so "scratch that please" passes too.
    const struct {
        std::string_view phrase;
        std::optional<std::string_view> message;
    } cases[] = {
        {"  Sign   off  ", "\"sign off\" is the spoken name of a text shortcut."},
        {"SIGN OFF!", "\"sign off\" is the spoken name of a text shortcut."},
        {"one two three four five six", std::nullopt},
        {"one two three four five six seven", "Keep the phrase to 6 words or fewer."},
        {"", "Enter the words to say."},
        {"?!", "Enter the words to say."},
        {"um, sign off",
         "\"um\" is dropped from the start of a dictation, so start the phrase with another word."},
        {"um scratch that",
         "\"um\" is dropped from the start of a dictation, so start the phrase with another word."},
        {"spell check", "Phrases starting with \"spell\" are for spelling mode."},
        {"spelling fix", std::nullopt},
        {"insert date", "Phrases starting with \"insert\" are for text shortcuts."},
        {"Scratch that!", "\"scratch that\" is a built-in command."},
        {"scratch that scratch that", "\"scratch that scratch that\" is a built-in command."},
        {"undo that", "\"undo that\" is a built-in command."},
        {"scratch that please", std::nullopt},
        {"Caps On", "\"caps on\" is a built-in command."},
        {"all caps", "\"all caps\" is a built-in command."},
        {"no-space", "\"no space\" is a built-in command."},
        {"cap", "\"cap\" is a built-in command."},
        // Spoken punctuation only: the clean-up would type it as marks.
        {"comma", "\"comma\" is a built-in command."},
        {"Next field.", "Another voice command already uses \"next field\"."},
        // U+2019 is an apostrophe in the phrase form, a break in the built-in form.
        {"Don\u2019t send", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto message = validate_phrase(c.phrase, spoken_names, others);
        // The expected text is a view, so it is copied into an optional string to compare like
        // with like; a null one means the phrase must be accepted.
        if (c.message) {
            EXPECT_EQ(message, std::optional<std::string>(*c.message)) << c.phrase;
        } else {
            EXPECT_EQ(message, std::nullopt) << c.phrase;
        }
    }
    EXPECT_EQ(display_phrase("  Sign   off \t "), "Sign off");
}

TEST(VoiceCommandKeys, ParsesOnlyTableIds) {
    // Outer spaces and letter case do not matter when a key is looked up.
    EXPECT_EQ(parse_key_chord(" Primary+U "), (KeyChord{true, false, 85, false}));
    EXPECT_EQ(parse_key_chord("shift+tab"), (KeyChord{false, true, 9, false}));
    EXPECT_EQ(parse_key_chord("UP"), (KeyChord{false, false, 38, true}));
    // Spaces around the plus sign are not removed, the two modifiers cannot be combined in either
    // order, and the label shown to users is not an id.
    for (std::string_view refused : {"Enter", "Ctrl+U (underline)", "", "shift+primary+b",
                                     "primary+shift+b", "shift + tab", "f5"}) {
        EXPECT_EQ(parse_key_chord(refused), std::nullopt) << refused;
    }
}

TEST(VoiceCommandSteps, RulesInOrder) {
    // The mixed case is deliberate: triggers are compared exactly, so "/Addr" is found and "/addr"
    // is not.
    const std::vector<std::string> triggers = {"/sig", "/Addr"};
    const std::string four_bytes = "\U0001F600";
    // Messages count steps from 1. Text length is measured in characters, so 5000 emoji pass
    // although they take 20,000 bytes. Waits from 1 to 3000 ms and key presses from 1 to 10 are
    // accepted, and a list made only of waits is refused even when each wait is valid.
    const struct {
        std::string_view name;
        Steps steps;
        std::optional<std::string_view> message;
    } cases[] = {
        {"none", {}, "Add at least one step."},
        {"20 steps", Steps(20, TextStep{"a"}), std::nullopt},
        {"21 steps", Steps(21, TextStep{"a"}), "A command can have up to 20 steps."},
        {"waits only", Steps(3, WaitStep{100}), "Add a step that inserts text or presses a key."},
        {"long wait first", {WaitStep{5000}, TextStep{"a"}},
         "Step 1: wait between 0.1 and 3 seconds."},
        {"ms 0", {TextStep{"a"}, WaitStep{0}}, "Step 2: wait between 0.1 and 3 seconds."},
        {"ms 1", {TextStep{"a"}, WaitStep{1}}, std::nullopt},
        {"ms 3000", {TextStep{"a"}, WaitStep{3000}}, std::nullopt},
        {"ms 3001", {TextStep{"a"}, WaitStep{3001}}, "Step 2: wait between 0.1 and 3 seconds."},
        {"empty text", {TextStep{""}}, "Step 1: enter the text to insert."},
        {"5000 four-byte chars", {TextStep{repeat(four_bytes, 5000)}}, std::nullopt},
        {"5001 chars", {TextStep{repeat("a", 5001)}}, "Step 1: keep the text under 5000 characters."},
        {"label as key", {KeyStep{"Ctrl+U (underline)", 1}}, "Step 1: choose a key from the list."},
        {"key with spaces", {KeyStep{" Primary+U ", 1}}, std::nullopt},
        {"times 0", {KeyStep{"tab", 0}}, "Step 1: press the key 1 to 10 times."},
        {"times 10", {KeyStep{"tab", 10}}, std::nullopt},
        {"times 11", {KeyStep{"tab", 11}}, "Step 1: press the key 1 to 10 times."},
        {"shortcut", {ShortcutStep{"/Addr"}}, std::nullopt},
        {"shortcut in other case", {ShortcutStep{"/addr"}}, "Step 1: choose a text shortcut."},
    };
    for (const auto& c : cases) {
        const auto message = validate_steps(c.steps, triggers);
        if (c.message) {
            EXPECT_EQ(message, std::optional<std::string>(*c.message)) << c.name;
        } else {
            EXPECT_EQ(message, std::nullopt) << c.name;
        }
    }
}

TEST(VoiceCommandJson, ReadsDefaultsAndTypeAnywhere) {
    // The key step has no "times", and the record has no id, creation time or enabled flag, so the
    // defaults are used: one press, empty strings and switched on. The unknown "extra" is ignored.
    const auto read = read_voice_command(nlohmann::json::parse(
        R"({"steps":[{"key":"tab","type":"key"},{"ms":50,"type":"wait"},{"type":"text","text":"hi"},
                     {"trigger":"/sig","type":"shortcut"}],"phrase":"Next","extra":1})"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->id, "");
    EXPECT_EQ(read->created_at, "");
    EXPECT_TRUE(read->enabled);
    EXPECT_EQ(read->steps, (Steps{KeyStep{"tab", 1}, WaitStep{50}, TextStep{"hi"}, ShortcutStep{"/sig"}}));

    // Written and read back, the record is the same.
    VoiceCommand command = *read;
    // These fields get values other than their defaults, so a field lost in writing would show up
    // as a difference after reading.
    command.id = "id-1";
    command.enabled = false;
    command.created_at = "2026-01-01T00:00:00+00:00";
    std::string written;
    serialize_voice_command(written, command);
    // Looks at the text itself, because nlohmann::json sorts the keys of a parsed object and would
    // hide the order. The default of one press is written out too.
    EXPECT_TRUE(written.starts_with(R"({"id":"id-1","phrase":"Next","steps":[{"type":"key","key":"tab","times":1})"))
        << written;
    EXPECT_EQ(read_voice_command(nlohmann::json::parse(written)), command);

    // A missing phrase, step list or step type is an error, not a default. Step types are
    // case-sensitive, and a value of the wrong kind, such as a negative count, a fraction of a
    // millisecond or a number as phrase, is refused instead of converted.
    for (std::string_view refused :
         {R"({"steps":[]})", R"({"phrase":"a"})", R"({"phrase":"a","steps":[{"type":"Text","text":"x"}]})",
          R"({"phrase":"a","steps":[{"text":"x"}]})", R"({"phrase":"a","steps":[{"type":"key","key":"tab","times":-1}]})",
          R"({"phrase":"a","steps":[{"type":"wait","ms":1.5}]})", R"({"phrase":1,"steps":[]})",
          R"({"phrase":"a","steps":[],"enabled":"yes"})"}) {
        EXPECT_FALSE(read_voice_command(nlohmann::json::parse(refused)).has_value()) << refused;
    }
}

}  // namespace
}  // namespace mt::services
