/*
 * Builds the requests for a speaker diarization runner and reads its replies, both from a server
 * that talks in JSON lines and from a run that prints one JSON object. A speaker hint first
 * becomes count arguments, which go into the request line or yield a single number. Replies pass
 * through a strict object reader and then through small field readers. The first field that does
 * not fit ends the read, and its error text goes up to the caller unchanged.
 */
#include "services/speaker_labels/diarization_protocol.h"

#include "base/strict_json.h"
#include "base/text/unicode.h"

#include <limits>

#include <fmt/format.h>

namespace mt::services {
namespace {

using Json = nlohmann::json;

// A hint of 1 is not sent as an exact count; it falls back to the range that starts at 1.
constexpr std::uint32_t kMinExactSpeakers = 2;
constexpr std::uint32_t kMaxSpeakers = 6;
constexpr float kMinTurnSecs = 0.3f;
constexpr float kMergeGapSecs = 0.35f;

std::string optional_count(std::optional<std::uint32_t> value) {
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

// The found half of a type error. Booleans and numbers are shown with their value, while strings,
// lists and objects are only named, so their content stays out of the message.
std::string type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "a sequence";
        case Json::value_t::object: return "a map";
        default: return "a value";
    }
}

// For the number 3 where a flag belongs: "invalid type: integer `3`, expected a boolean".
std::string invalid(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", type_name(value), expected);
}

// One object read strictly (no key twice), or the reader's text naming the record it wanted.
std::expected<Json, std::string> read_object(std::string_view text, std::string_view record) {
    auto parsed = base::read_strict_json<Json>(text);
    if (!parsed) return std::unexpected(base::describe_strict_json_error(text, parsed.error()));
    if (!parsed->is_object()) return std::unexpected(invalid(*parsed, fmt::format("struct {}", record)));
    return std::move(*parsed);
}

// Accepts whole numbers from 0 to max inclusive. -1 and 2.0 are type errors, while a number above
// max is a value error.
std::expected<std::uint64_t, std::string> unsigned_field(const Json& value, std::uint64_t max) {
    // A non-negative number may also be stored as signed, so both kinds pass. The sign must be
    // tested before the unsigned read below, which would turn -1 into a huge number.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        return std::unexpected(invalid(value, "u64"));
    }
    const auto number = value.get<std::uint64_t>();
    if (number > max) return std::unexpected(fmt::format("invalid value: integer `{}`, out of range", number));
    return number;
}

std::expected<PyannoteTurn, std::string> read_turn(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid(value, "struct PyannoteTurn"));
    PyannoteTurn turn;
    // The top of the signed 64-bit range, so the casts of the two times below cannot overflow.
    constexpr auto kMs = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Presence comes first because reading a missing key with [] from a const object is undefined
    // in this JSON library. A null counts as present and then fails as a type error.
    for (const char* key : {"speaker", "start_ms", "end_ms"}) {
        if (!value.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
    }
    auto speaker = unsigned_field(value["speaker"], std::numeric_limits<std::uint32_t>::max());
    if (!speaker) return std::unexpected(speaker.error());
    auto start = unsigned_field(value["start_ms"], kMs);
    if (!start) return std::unexpected(start.error());
    auto end = unsigned_field(value["end_ms"], kMs);
    if (!end) return std::unexpected(end.error());
    turn.speaker = static_cast<std::uint32_t>(*speaker);
    turn.start_ms = static_cast<std::int64_t>(*start);
    turn.end_ms = static_cast<std::int64_t>(*end);
    return turn;
}

// One bad turn fails the whole list; no partial result is returned.
std::expected<std::vector<PyannoteTurn>, std::string> read_turns(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid(value, "a sequence"));
    std::vector<PyannoteTurn> turns;
    turns.reserve(value.size());
    for (const Json& item : value) {
        auto turn = read_turn(item);
        if (!turn) return std::unexpected(turn.error());
        turns.push_back(*turn);
    }
    return turns;
}

// The result has two layers: an error means the wrong type, while a success without a value means
// that the key is missing or null.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) return std::unexpected(invalid(*found, "a string"));
    return found->get<std::string>();
}

// Whole numbers are accepted as well and converted, so 3 reads as 3.0.
std::expected<std::optional<double>, std::string> optional_number(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_number()) return std::unexpected(invalid(*found, "f64"));
    return found->get<double>();
}

std::expected<std::optional<std::uint64_t>, std::string> optional_unsigned(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    auto number = unsigned_field(*found, std::numeric_limits<std::uint64_t>::max());
    if (!number) return std::unexpected(number.error());
    return *number;
}

// Unlike the optional readers, a null here is a type error and a missing key is an error of its
// own.
std::expected<bool, std::string> required_bool(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
    if (!found->is_boolean()) return std::unexpected(invalid(*found, "a boolean"));
    return found->get<bool>();
}

}  // namespace

// Gives either an exact count or a range, not both. A hint of 4 yields the exact count 4; no hint,
// 1 or 9 yields the range 1 to 6.
SpeakerCountArgs speaker_count_args(std::optional<std::uint32_t> hint) {
    if (hint && *hint >= kMinExactSpeakers && *hint <= kMaxSpeakers) return {hint, std::nullopt, std::nullopt};
    return {std::nullopt, 1u, kMaxSpeakers};
}

std::string describe_speaker_count_args(const SpeakerCountArgs& args) {
    return fmt::format("SpeakerCountArgs {{ num_speakers: {}, min_speakers: {}, max_speakers: {} }}",
                       optional_count(args.num_speakers), optional_count(args.min_speakers),
                       optional_count(args.max_speakers));
}

// This path needs a single number, so the range case becomes 2: a hint of 4 stays 4, while 1, 9 or
// no hint gives 2.
std::uint32_t one_shot_speaker_count(std::optional<std::uint32_t> hint) {
    return speaker_count_args(hint).num_speakers.value_or(kMinExactSpeakers);
}

// Builds one request without a line break at its end. For "a.wav" and an exact count of 4 it reads
// {"audio_path":"a.wav","num_speakers":4,"min_turn":0.3,"merge_gap":0.35}.
std::string server_request_line(std::string_view audio_path, const SpeakerCountArgs& args) {
    std::string line = R"({"audio_path":)";
    // dump throws on invalid UTF-8, so the path is repaired first. It also escapes quotes,
    // backslashes and line breaks, which keeps the request on one line.
    line += Json(base::text::to_valid_utf8(audio_path)).dump();
    if (args.num_speakers) line += fmt::format(R"(,"num_speakers":{})", *args.num_speakers);
    if (args.min_speakers) line += fmt::format(R"(,"min_speakers":{})", *args.min_speakers);
    if (args.max_speakers) line += fmt::format(R"(,"max_speakers":{})", *args.max_speakers);
    // fmt writes a float in its shortest form: 0.3, not the double 0.30000001192092896.
    line += fmt::format(R"(,"min_turn":{},"merge_gap":{}}})", kMinTurnSecs, kMergeGapSecs);
    return line;
}

// A signal with ready set to false is still read successfully, so the caller has to look at the
// flag.
std::expected<ServerReadySignal, std::string> read_ready_signal(std::string_view line) {
    auto object = read_object(line, "PyannoteServerReadySignal");
    if (!object) return std::unexpected(object.error());
    auto ready = required_bool(*object, "ready");
    if (!ready) return std::unexpected(ready.error());
    auto device = optional_text(*object, "device");
    if (!device) return std::unexpected(device.error());
    return ServerReadySignal{*ready, std::move(*device)};
}

// Only "ok" is required, so a short failure reply can be read too. Success here means that the
// line was well formed; whether the server did the work is told by ok and error.
std::expected<ServerResponse, std::string> read_server_response(std::string_view line) {
    auto object = read_object(line, "PyannoteServerResponse");
    if (!object) return std::unexpected(object.error());
    ServerResponse response;
    auto ok = required_bool(*object, "ok");
    if (!ok) return std::unexpected(ok.error());
    response.ok = *ok;
    auto error = optional_text(*object, "error");
    if (!error) return std::unexpected(error.error());
    response.error = std::move(*error);
    auto elapsed = optional_number(*object, "elapsed_secs");
    if (!elapsed) return std::unexpected(elapsed.error());
    // A missing or null time becomes 0.0, just as a missing speaker count becomes 0 below.
    response.elapsed_secs = elapsed->value_or(0.0);
    auto device = optional_text(*object, "device");
    if (!device) return std::unexpected(device.error());
    response.device = std::move(*device);
    auto count = optional_unsigned(*object, "speaker_count");
    if (!count) return std::unexpected(count.error());
    response.speaker_count = count->value_or(0);
    // Missing or null turns leave the list as it was created; anything else must be a list.
    if (auto turns = object->find("turns"); turns != object->end() && !turns->is_null()) {
        auto read = read_turns(*turns);
        if (!read) return std::unexpected(read.error());
        response.turns = std::move(*read);
    }
    return response;
}

// Does not carry ok and error over, so they have to be checked before this call. The engine's
// device stands in when the reply names none.
DiarizationResponse response_from_server(ServerResponse response, std::string_view engine_device) {
    return {.elapsed_secs = response.elapsed_secs,
            .device = response.device.value_or(std::string(engine_device)),
            .speaker_count = response.speaker_count,
            .turns = std::move(response.turns)};
}

std::expected<DiarizationResponse, std::string> read_one_shot_response(std::string_view json) {
    auto object = read_object(json, "PyannoteDiarizationResponse");
    if (!object) return std::unexpected(object.error());
    // Stricter than the server reply: all four keys must be there, and null is refused for each.
    // Checking first also keeps [] below from adding a null entry for a missing key and reporting
    // the wrong error.
    for (const char* key : {"elapsed_secs", "device", "speaker_count", "turns"}) {
        if (!object->contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
    }
    DiarizationResponse response;
    const Json& elapsed = (*object)["elapsed_secs"];
    if (!elapsed.is_number()) return std::unexpected(invalid(elapsed, "f64"));
    response.elapsed_secs = elapsed.get<double>();
    const Json& device = (*object)["device"];
    if (!device.is_string()) return std::unexpected(invalid(device, "a string"));
    response.device = device.get<std::string>();
    auto count = unsigned_field((*object)["speaker_count"], std::numeric_limits<std::uint64_t>::max());
    if (!count) return std::unexpected(count.error());
    response.speaker_count = *count;
    auto turns = read_turns((*object)["turns"]);
    if (!turns) return std::unexpected(turns.error());
    response.turns = std::move(*turns);
    return response;
}

// Cuts from the first "{" to the last "}", which drops plain log lines around the object. The
// result is a view into output, which must stay alive while it is used.
std::expected<std::string_view, std::string> one_shot_json(std::string_view output) {
    const auto open = output.find('{');
    if (open == std::string_view::npos) return std::unexpected(std::string("Pyannote runner produced no JSON on stdout"));
    const auto close = output.rfind('}');
    // Covers a closing brace that stands only before the opening one, as in "} {".
    if (close == std::string_view::npos || close < open) {
        return std::unexpected(std::string("Pyannote runner produced incomplete JSON on stdout"));
    }
    return output.substr(open, close - open + 1);
}

// Trimming first keeps line breaks at the end from making the last line empty:
// "Traceback\r\nboom\r\n" gives "boom". Blank output gives "unknown error".
std::string last_error_line(std::string_view error_output) {
    const std::string valid = base::text::to_valid_utf8(error_output);
    std::string_view trimmed = base::text::trim_white_space(valid);
    if (trimmed.empty()) return "unknown error";
    const auto newline = trimmed.rfind('\n');
    std::string_view last = newline == std::string_view::npos ? trimmed : trimmed.substr(newline + 1);
    if (!last.empty() && last.back() == '\r') last.remove_suffix(1);
    // The views point into the local repaired copy, so the line must be returned as its own
    // string.
    return std::string(last);
}

}  // namespace mt::services
