/*
 * Checks how voice command steps are read from JSON, down to the full wording of each error. A
 * step may be an object with a type field or an array that starts with the type name. Text goes
 * through read_voice_command_steps_text, whose errors end with a line and column; values that are
 * already parsed go through read_voice_command_step or read_voice_command_steps, whose errors
 * carry no position.
 */
#include "services/database/voice_command_steps.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using Kind = StepReadErrorKind;
using Steps = std::vector<VoiceCommandStep>;

// Records a failure and returns an empty list when the text does not read, so the remaining cases
// of a table still run.
std::vector<VoiceCommandStep> read_ok(std::string_view text) {
    auto steps = read_voice_command_steps_text(text);
    EXPECT_TRUE(steps.has_value()) << text << ": " << (steps ? "" : steps.error().message);
    return steps.value_or(Steps{});
}

TEST(VoiceCommandSteps, ReadsBothFormsAndTheWritersOutput) {
    struct Case {
        const char* text;
        Steps steps;
    };
    // A key step without times gets 1, while an explicit 0 stays 0. Fields may come in any order,
    // and an unknown one such as note is ignored, nested content included. The two long numbers
    // are the largest that fit in 32 and 64 unsigned bits, so a reader that went through a signed
    // or floating type would spoil them.
    const Case cases[] = {
        {R"([{"type":"text","text":"Regards"},{"type":"key","key":"return","times":2},)"
         R"({"type":"wait","ms":500},{"type":"shortcut","trigger":"/sig"}])",
         {TextStep{"Regards"}, KeyStep{"return", 2}, WaitStep{500}, ShortcutStep{"/sig"}}},
        {R"([{"type":"key","key":"return"}])", {KeyStep{"return", 1}}},
        {R"([{"key":"tab","type":"key","times":3,"note":{"any":["thing"]}}])", {KeyStep{"tab", 3}}},
        {R"([{"type":"key","key":"tab","times":0}])", {KeyStep{"tab", 0}}},
        {R"([{"type":"text","text":""}])", {TextStep{""}}},
        {R"([["wait",250],["key","tab"],["key","f5",4294967295],["text","hi"]])",
         {WaitStep{250}, KeyStep{"tab", 1}, KeyStep{"f5", 4294967295u}, TextStep{"hi"}}},
        {R"([{"type":"wait","ms":18446744073709551615}])", {WaitStep{18446744073709551615ull}}},
        {" \n [ ] \t", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_ok(c.text), c.steps) << c.text;
}

TEST(VoiceCommandSteps, ErrorKindsFromTextCarryThePosition) {
    struct Case {
        const char* text;
        Kind kind;
        const char* message;
    };
    // An error inside a step is placed at the bracket that closes the step, not at the faulty
    // value: in [{"type":5}] the 5 is at column 10 and the brace at column 11. Syntax errors point
    // to where the parser stopped. A number of the right kind but out of range is InvalidValue,
    // while 2.5 or "2" is InvalidType. The length of an array step leaves out the type name, so
    // ["key","a",1,2] has length 3. When two steps are bad, the first one is reported.
    const Case cases[] = {
        {R"(["tab"])", Kind::InvalidType,
         R"(invalid type: string "tab", expected a tagged voice command step at line 1 column 6)"},
        {R"([{"type":5}])", Kind::InvalidType,
         "invalid type: integer `5`, expected a variant name at line 1 column 11"},
        {R"([{"type":"text","text":7}])", Kind::InvalidType,
         "invalid type: integer `7`, expected a string at line 1 column 25"},
        {R"([{"type":"key","key":"a","times":-1}])", Kind::InvalidValue,
         "invalid value: integer `-1`, expected an unsigned 32-bit integer at line 1 column 36"},
        {R"([{"type":"key","key":"a","times":4294967296}])", Kind::InvalidValue,
         "invalid value: integer `4294967296`, expected an unsigned 32-bit integer at line 1 "
         "column 44"},
        {R"([{"type":"key","key":"a","times":"2"}])", Kind::InvalidType,
         R"(invalid type: string "2", expected an unsigned 32-bit integer at line 1 column 37)"},
        {R"([{"type":"wait","ms":-5}])", Kind::InvalidValue,
         "invalid value: integer `-5`, expected an unsigned 64-bit integer at line 1 column 24"},
        {R"([{"type":"wait","ms":2.5}])", Kind::InvalidType,
         "invalid type: floating point `2.5`, expected an unsigned 64-bit integer at line 1 "
         "column 25"},
        {R"({"type":"text"})", Kind::InvalidType,
         "invalid type: map, expected a sequence at line 1 column 15"},
        {R"([["text"]])", Kind::InvalidLength,
         "invalid length 0, expected Text with 1 field at line 1 column 9"},
        {R"([["key","a",1,2]])", Kind::InvalidLength,
         "invalid length 3, expected Key with 2 fields at line 1 column 16"},
        {R"([[]])", Kind::MissingField, "missing field `type` at line 1 column 3"},
        {R"([{"text":"hi"}])", Kind::MissingField, "missing field `type` at line 1 column 14"},
        {"[{\"type\":\"text\"},\n {\"type\":\"wait\"}]", Kind::MissingField,
         "missing field `text` at line 1 column 16"},
        {"[{\"type\":\"text\",\"text\":\"a\"},\n {\"type\":\"wait\"}]", Kind::MissingField,
         "missing field `ms` at line 2 column 16"},
        {R"([{"type":"key","type":"key","key":"a"}])", Kind::DuplicateField,
         "duplicate field `type` at line 1 column 38"},
        {R"([{"type":"text","text":"a","text":"b"}])", Kind::DuplicateField,
         "duplicate field `text` at line 1 column 38"},
        {R"([{"type":"Text","text":"a"}])", Kind::UnknownVariant,
         "unknown variant `Text`, expected one of `text`, `key`, `wait`, `shortcut` at line 1 "
         "column 27"},
        {R"([{"type":"text","text":"a"}] x)", Kind::Syntax,
         "syntax error while parsing value - invalid literal; expected end of input at line 1 "
         "column 30"},
        {"[{\"type\":\n\"text\",}]", Kind::Syntax,
         "syntax error while parsing object key - unexpected '}'; expected string literal at line "
         "2 column 8"},
    };
    for (const auto& c : cases) {
        auto steps = read_voice_command_steps_text(c.text);
        // Stops the test here because error() may only be read on a failed result.
        ASSERT_FALSE(steps.has_value()) << c.text;
        EXPECT_EQ(steps.error().kind, c.kind) << c.text;
        EXPECT_EQ(steps.error().message, c.message) << c.text;
    }
}

TEST(VoiceCommandSteps, ParsedValuesGiveNoPosition) {
    // The same missing ms is reported with a line and column when it is read from text.
    auto step = read_voice_command_step(nlohmann::json::parse(R"({"type":"wait"})"));
    ASSERT_FALSE(step.has_value());
    EXPECT_EQ(step.error().kind, Kind::MissingField);
    EXPECT_EQ(step.error().message, "missing field `ms`");

    // The list reader takes ordered_json here and plain json below, so both value types must keep
    // working.
    auto list = read_voice_command_steps(nlohmann::ordered_json::parse(R"("text")"));
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().message, R"(invalid type: string "text", expected a sequence)");

    auto good = read_voice_command_steps(nlohmann::json::parse(R"([["shortcut","/sig"]])"));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(*good, Steps{ShortcutStep{"/sig"}});
}

TEST(VoiceCommandSteps, VariantNamesMatchExactly) {
    // Names are compared without folding case or trimming, so "KEY" and a trailing space both give
    // nullopt.
    EXPECT_EQ(match_voice_command_step_type("shortcut"), StepType::Shortcut);
    EXPECT_EQ(match_voice_command_step_type("KEY"), std::nullopt);
    EXPECT_EQ(match_voice_command_step_type("wait "), std::nullopt);
}

}  // namespace
}  // namespace mt::services
