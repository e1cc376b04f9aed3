/*
 * Turns JSON into typed voice command steps and reports the first fault as an error with a kind
 * and a message. A step is either an object tagged by "type" or an array that starts with the type
 * name; both forms are reduced to the same array of field pointers, which one reader per variant
 * then checks and converts. One table of variants drives name matching, field lookup and length
 * errors. The text entry point also adds a line and column to most errors, scanning the text again
 * only after something has failed.
 */
#include "services/database/voice_command_steps.h"

#include "base/strict_json.h"
#include "base/json_text.h"
#include "base/text/unicode_words.h"

#include <array>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace mt::services {

namespace {

constexpr std::string_view kExpectedStep = "a tagged voice command step";
constexpr std::string_view kExpectedVariantName = "a variant name";
constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kExpectedU32 = "an unsigned 32-bit integer";
constexpr std::string_view kExpectedU64 = "an unsigned 64-bit integer";
constexpr std::string_view kExpectedSequence = "a sequence";

struct VariantInfo {
    std::string_view name;   // as in "type"
    std::string_view title;  // as the errors name it
    // A variant with one field fills the second slot with "", which is not a real field name;
    // loops must stop at field_count.
    std::array<std::string_view, 2> fields;
    std::size_t field_count;
};

// The position in this table is the numeric value of StepType, and both info_of and
// match_voice_command_step_type cast between them. Reordering one without the other would read
// steps as the wrong variant. A new variant also needs a case in read_variant and a place in the
// message of read_type_name.
constexpr VariantInfo kVariants[] = {
    {"text", "Text", {"text", ""}, 1},
    {"key", "Key", {"key", "times"}, 2},
    {"wait", "Wait", {"ms", ""}, 1},
    {"shortcut", "Shortcut", {"trigger", ""}, 1},
};

const VariantInfo& info_of(StepType type) { return kVariants[static_cast<int>(type)]; }

StepReadError make_error(StepReadErrorKind kind, std::string message) {
    return {kind, std::move(message)};
}

// Names a found value for an error message: scalars come with their value, while arrays and
// objects are named by kind alone, so a large value does not flood the message.
template <class Json>
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: {
            std::string text = "string ";
            base::append_json_string(text, value.template get_ref<const std::string&>());
            return text;
        }
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.template get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.template get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", value.template get<double>());
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.template get<bool>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "null";
    }
}

template <class Json>
StepReadError invalid_type(const Json& found, std::string_view expected) {
    return make_error(StepReadErrorKind::InvalidType,
                      fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

StepReadError missing_field(std::string_view field) {
    return make_error(StepReadErrorKind::MissingField, fmt::format("missing field `{}`", field));
}

StepReadError duplicate_field(std::string_view field) {
    return make_error(StepReadErrorKind::DuplicateField,
                      fmt::format("duplicate field `{}`", field));
}

// For ["wait", 1, 2] this says "invalid length 2, expected Wait with 1 field"; the type name
// itself is not counted.
StepReadError invalid_length(std::size_t found, const VariantInfo& variant) {
    return make_error(
        StepReadErrorKind::InvalidLength,
        fmt::format("invalid length {}, expected {} with {} field{}", found, variant.title,
                    variant.field_count, variant.field_count == 1 ? "" : "s"));
}

template <class Json>
std::expected<StepType, StepReadError> read_type_name(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, kExpectedVariantName));
    const auto& name = value.template get_ref<const std::string&>();
    // The match is exact, so "Text" is an unknown variant even though errors use that spelling as
    // a title.
    if (auto type = match_voice_command_step_type(name)) return *type;
    std::string message = "unknown variant ";
    message += '`';
    message += name;
    message += "`, expected one of `text`, `key`, `wait`, `shortcut`";
    return std::unexpected(make_error(StepReadErrorKind::UnknownVariant, std::move(message)));
}

template <class Json>
std::expected<std::string, StepReadError> read_text_field(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, kExpectedString));
    return value.template get<std::string>();
}

template <class Json>
std::expected<std::uint64_t, StepReadError> read_unsigned_field(const Json& value,
                                                                std::uint64_t maximum,
                                                                std::string_view expected) {
    // Sorts numbers into two kinds of error. With the 32-bit maximum, 4294967296 is unsigned but
    // too large and falls through to InvalidValue, as does -1, which is an integer but not an
    // unsigned one. 1.5 or a string is not an integer at all and gives InvalidType.
    if (value.is_number_unsigned()) {
        const auto number = value.template get<std::uint64_t>();
        if (number <= maximum) return number;
    } else if (!value.is_number_integer()) {
        return std::unexpected(invalid_type(value, expected));
    }
    return std::unexpected(
        make_error(StepReadErrorKind::InvalidValue,
                   fmt::format("invalid value: {}, expected {}", describe(value), expected)));
}

// The fields of one variant, given in the order of the variant's field list; a missing
// optional field is a null pointer.
template <class Json>
using FieldValues = std::array<const Json*, 2>;

template <class Json>
std::expected<VoiceCommandStep, StepReadError> read_voice_command_text_step(
    const FieldValues<Json>& fields) {
    if (!fields[0]) return std::unexpected(missing_field("text"));
    auto text = read_text_field(*fields[0]);
    if (!text) return std::unexpected(text.error());
    return TextStep{std::move(*text)};
}

template <class Json>
std::expected<VoiceCommandStep, StepReadError> read_voice_command_key_step(
    const FieldValues<Json>& fields) {
    if (!fields[0]) return std::unexpected(missing_field("key"));
    auto key = read_text_field(*fields[0]);
    if (!key) return std::unexpected(key.error());
    std::uint64_t times = 1;
    // Only an absent field gets the default of 1. An explicit null has a non-null pointer here and
    // is refused as the wrong type.
    if (fields[1]) {
        auto read = read_unsigned_field(*fields[1], std::numeric_limits<std::uint32_t>::max(),
                                        kExpectedU32);
        if (!read) return std::unexpected(read.error());
        times = *read;
    }
    // The cast cannot lose anything, as the maximum passed above is that of 32 bits.
    return KeyStep{std::move(*key), static_cast<std::uint32_t>(times)};
}

template <class Json>
std::expected<VoiceCommandStep, StepReadError> read_voice_command_wait_step(
    const FieldValues<Json>& fields) {
    if (!fields[0]) return std::unexpected(missing_field("ms"));
    auto ms =
        read_unsigned_field(*fields[0], std::numeric_limits<std::uint64_t>::max(), kExpectedU64);
    if (!ms) return std::unexpected(ms.error());
    return WaitStep{*ms};
}

template <class Json>
std::expected<VoiceCommandStep, StepReadError> read_voice_command_shortcut_step(
    const FieldValues<Json>& fields) {
    if (!fields[0]) return std::unexpected(missing_field("trigger"));
    auto trigger = read_text_field(*fields[0]);
    if (!trigger) return std::unexpected(trigger.error());
    return ShortcutStep{std::move(*trigger)};
}

template <class Json>
std::expected<VoiceCommandStep, StepReadError> read_variant(StepType type,
                                                            const FieldValues<Json>& fields) {
    switch (type) {
        case StepType::Text:
            return read_voice_command_text_step(fields);
        case StepType::Key:
            return read_voice_command_key_step(fields);
        case StepType::Wait:
            return read_voice_command_wait_step(fields);
        case StepType::Shortcut:
            // Shortcut leaves the switch for the return below, so the function ends in a return on
            // every path.
            break;
    }
    return read_voice_command_shortcut_step(fields);
}

// Works in two passes because "type" may stand after the fields it governs, as in {"times": 2,
// "type": "key", "key": "a"}. The first pass finds the type, the second collects the fields that
// type knows. Other members are ignored.
template <class Json>
std::expected<VoiceCommandStep, StepReadError> read_object_step(const Json& object) {
    std::optional<StepType> type;
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (member.key() != "type") continue;
        // Matters for object types that can hold a key twice; the std::map behind nlohmann::json
        // cannot.
        if (type) return std::unexpected(duplicate_field("type"));
        auto read = read_type_name(member.value());
        if (!read) return std::unexpected(read.error());
        type = *read;
    }
    if (!type) return std::unexpected(missing_field("type"));

    const VariantInfo& variant = info_of(*type);
    FieldValues<Json> fields{};
    for (auto member = object.begin(); member != object.end(); ++member) {
        // Bounded by field_count, so a member with an empty key is not taken for the "" filler of
        // a one-field variant.
        for (std::size_t i = 0; i < variant.field_count; ++i) {
            if (member.key() != variant.fields[i]) continue;
            if (fields[i]) return std::unexpected(duplicate_field(variant.fields[i]));
            // Points into the object and is valid only while the object lives; the variant readers
            // copy what they keep.
            fields[i] = &member.value();
        }
    }
    return read_variant(*type, fields);
}

// Reads the positional form: ["key", "a", 3] is the key "a" three times, and ["key", "a"] leaves
// the second pointer null, so times becomes 1.
template <class Json>
std::expected<VoiceCommandStep, StepReadError> read_array_step(const Json& array) {
    if (array.empty()) return std::unexpected(missing_field("type"));
    auto type = read_type_name(array[0]);
    if (!type) return std::unexpected(type.error());
    const VariantInfo& variant = info_of(*type);
    const std::size_t given = array.size() - 1;
    // A type name with nothing after it is a length error here, whereas an object with only "type"
    // reports a missing field.
    if (given == 0 || given > variant.field_count) {
        return std::unexpected(invalid_length(given, variant));
    }
    FieldValues<Json> fields{};
    // Element 0 is the type name, so field i sits at index i + 1.
    for (std::size_t i = 0; i < given; ++i) fields[i] = &array[i + 1];
    return read_variant(*type, fields);
}

struct ElementSpan {
    std::size_t begin;
    std::size_t end;  // just past the element's last character
};

// The byte ranges of the elements of a well-formed JSON array text.
std::vector<ElementSpan> element_spans(std::string_view text) {
    // Scans once, tracking nesting depth and whether the scan is inside a string. For [1, "a]"]
    // the result is {1, 2} and {4, 8}: the bracket inside the string does not count, nor does the
    // space after the comma. The text must be well formed, since brackets are not checked for
    // matching kinds.
    std::vector<ElementSpan> spans;
    int depth = 0;
    bool in_string = false;
    bool in_element = false;
    std::size_t begin = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character, so \" does not end the string.
                ++i;
            } else if (c == '"') {
                in_string = false;
                last = i + 1;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        // Only at depth 1 do a comma or ']' end an element; deeper ones belong to the element
        // being scanned.
        if (depth == 1 && (c == ',' || c == ']')) {
            // False for an empty array, which therefore yields no span.
            if (in_element) spans.push_back({begin, last});
            in_element = false;
            if (c == ']') --depth;
            continue;
        }
        // The outer '[' is met at depth 0 and so does not start an element.
        if (depth >= 1 && !in_element) {
            in_element = true;
            begin = i;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        // Moves only on characters that are not whitespace, so spaces before a comma stay out of
        // the span.
        last = i + 1;
    }
    return spans;
}

std::string position_text(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // Counts the characters before the offset on its line. With an offset just past an element
    // this is the 1-based column of its last character: offset 5 in [1, 2] gives column 5, the 2.
    const std::size_t column =
        base::text::count_chars(text.substr(line_start, offset - line_start));
    return fmt::format(" at line {} column {}", line, column);
}

StepReadError at_position(StepReadError error, std::string_view text, std::size_t offset) {
    error.message += position_text(text, offset);
    return error;
}

// Leaves out the four JSON whitespace characters, so a trailing newline does not push the reported
// position onto the next line.
std::size_t trimmed_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' ||
                       text[end - 1] == '\r')) {
        --end;
    }
    return end;
}

// The strict reader refused the text: say where, and name a repeated field as such.
StepReadError locate_parse_failure(std::string_view text, const base::StrictJsonError& failure) {
    switch (failure.fault) {
        case base::StrictJsonFault::Syntax:
            return at_position(make_error(StepReadErrorKind::Syntax, failure.detail), text,
                               failure.offset);
        case base::StrictJsonFault::TooDeep:
        case base::StrictJsonFault::TooManyValues:
            // Uses the strict reader's own description, with no position added here.
            return make_error(StepReadErrorKind::Syntax,
                              base::describe_strict_json_error(text, failure));
        case base::StrictJsonFault::DuplicateKey:
            break;
    }
    // A repeated key in an otherwise well-formed text: find the step that holds it.
    for (const auto& span : element_spans(text)) {
        // Each element is read again alone, and the first that still has a repeated key supplies
        // both the field name and the position. If none does, as when the top-level value is
        // itself the object with the repeated key, the error points to the end of the text.
        auto element = base::read_strict_json(text.substr(span.begin, span.end - span.begin));
        if (!element && element.error().fault == base::StrictJsonFault::DuplicateKey) {
            return at_position(duplicate_field(element.error().detail), text, span.end);
        }
    }
    return at_position(duplicate_field(failure.detail), text, trimmed_end(text));
}

}  // namespace

std::optional<StepType> match_voice_command_step_type(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kVariants); ++i) {
        if (kVariants[i].name == name) return static_cast<StepType>(i);
    }
    return std::nullopt;
}

// Chooses the reader by JSON kind; a bare string such as "wait" is not accepted as a step.
template <class Json>
std::expected<VoiceCommandStep, StepReadError> read_voice_command_step(const Json& value) {
    if (value.is_object()) return read_object_step(value);
    if (value.is_array()) return read_array_step(value);
    return std::unexpected(invalid_type(value, kExpectedStep));
}

// Stops at the first bad step and returns no partial list. It has no source text, so its errors
// carry no position.
template <class Json>
std::expected<std::vector<VoiceCommandStep>, StepReadError> read_voice_command_steps(
    const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, kExpectedSequence));
    std::vector<VoiceCommandStep> steps;
    steps.reserve(value.size());
    for (const auto& element : value) {
        auto step = read_voice_command_step(element);
        if (!step) return std::unexpected(step.error());
        steps.push_back(std::move(*step));
    }
    return steps;
}

// Does the work of read_voice_command_steps with its own loop, because the index of the failing
// step is needed to find its place in the text.
std::expected<std::vector<VoiceCommandStep>, StepReadError> read_voice_command_steps_text(
    std::string_view text) {
    auto value = base::read_strict_json<nlohmann::ordered_json>(text);
    if (!value) return std::unexpected(locate_parse_failure(text, value.error()));
    if (!value->is_array()) {
        return std::unexpected(
            at_position(invalid_type(*value, kExpectedSequence), text, trimmed_end(text)));
    }
    std::vector<VoiceCommandStep> steps;
    steps.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
        auto step = read_voice_command_step((*value)[i]);
        if (!step) {
            const auto spans = element_spans(text);
            return std::unexpected(
                at_position(std::move(step.error()), text, i < spans.size() ? spans[i].end : 0));
        }
        steps.push_back(std::move(*step));
    }
    return steps;
}

// The template bodies live in this source file, so callers elsewhere can link only against the
// JSON types instantiated here. Another JSON type needs its own pair of lines.
template std::expected<VoiceCommandStep, StepReadError> read_voice_command_step(
    const nlohmann::json&);
template std::expected<VoiceCommandStep, StepReadError> read_voice_command_step(
    const nlohmann::ordered_json&);
template std::expected<std::vector<VoiceCommandStep>, StepReadError> read_voice_command_steps(
    const nlohmann::json&);
template std::expected<std::vector<VoiceCommandStep>, StepReadError> read_voice_command_steps(
    const nlohmann::ordered_json&);

}  // namespace mt::services
