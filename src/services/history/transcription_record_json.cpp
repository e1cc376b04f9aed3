/*
 * Converts saved records to JSON text and parsed JSON back to records. Writing goes straight
 * through the JSON writer, record by record. Reading checks the outer shape first, then fetches
 * the values by index through one lookup that hides whether the input is keyed or positional. The
 * fields are checked in index order and the first failure ends the read, so an input with several
 * faults reports the earliest one.
 */
#include "services/history/transcription_record_json.h"

#include "base/json_writer.h"

#include <array>
#include <limits>
#include <string_view>

#include <fmt/format.h>

namespace mt::services {
namespace {

// A name's position is the index that `find` and `read_text` take, so inserting or moving a name
// shifts the literal indices 0 to 9 used by the reader. The writer spells the names out itself and
// has to be changed in step.
constexpr std::array<std::string_view, 10> kFieldNames = {
    "id",         "text",       "source",      "duration_ms", "audio_length_secs",
    "created_at", "updated_at", "is_favorite", "tags",        "target_app"};

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string wrong_type(std::string_view name, std::string_view expected) {
    return fmt::format("invalid type for field `{}`: expected {}", name, expected);
}

// Reads the ten values, from an object by key or from an array by position.
class FieldSource {
  public:
    // Holds a reference, so the parsed value has to outlive this object and the pointers that
    // `find` gives out.
    explicit FieldSource(const nlohmann::json& value) : value_(value) {}

    // Gives null for an absent field. In an array of 9 values index 8 still finds the tags and
    // index 9 gives null. A JSON null that is present counts as a value and fails the type checks
    // later.
    const nlohmann::json* find(std::size_t index) const {
        if (value_.is_array()) return index < value_.size() ? &value_[index] : nullptr;
        const auto found = value_.find(kFieldNames[index]);
        return found == value_.end() ? nullptr : &*found;
    }

  private:
    const nlohmann::json& value_;
};

std::expected<std::string, std::string> read_text(const FieldSource& source, std::size_t index) {
    const auto* value = source.find(index);
    if (value == nullptr) return std::unexpected(missing_field(kFieldNames[index]));
    if (!value->is_string()) return std::unexpected(wrong_type(kFieldNames[index], "a string"));
    return value->get<std::string>();
}

}  // namespace

void write_transcription_record_json(std::string& out, const TranscriptionRecord& record) {
    base::JsonObjectWriter(out)
        .text("id", record.id)
        .text("text", record.text)
        .text("source", record.source)
        .integer("duration_ms", record.duration_ms)
        .number("audio_length_secs", record.audio_length_secs)
        .text("created_at", record.created_at)
        .text("updated_at", record.updated_at)
        .boolean("is_favorite", record.is_favorite)
        .text_list("tags", record.tags)
        .text("target_app", record.target_app);
}

void serialize_transcription_records(std::string& out,
                                     const std::vector<TranscriptionRecord>& records) {
    base::append_json_array(out, records, write_transcription_record_json);
}

std::expected<TranscriptionRecord, std::string> read_transcription_record(
    const nlohmann::json& value) {
    // Without this check a bare number or string would be reported as a missing `id`, because a
    // key lookup finds nothing in a value that is not an object.
    if (!value.is_object() && !value.is_array()) {
        return std::unexpected(std::string("expected a transcription record"));
    }
    // Eleven values are refused here, while an array that is too short fails below at its first
    // absent required field. Unknown keys in an object are ignored.
    if (value.is_array() && value.size() > kFieldNames.size()) {
        return std::unexpected(fmt::format("expected at most {} values in a transcription record",
                                           kFieldNames.size()));
    }
    const FieldSource source(value);
    TranscriptionRecord record;

    auto id = read_text(source, 0);
    if (!id) return std::unexpected(id.error());
    record.id = std::move(*id);
    auto text = read_text(source, 1);
    if (!text) return std::unexpected(text.error());
    record.text = std::move(*text);
    auto origin = read_text(source, 2);
    if (!origin) return std::unexpected(origin.error());
    record.source = std::move(*origin);

    const auto* duration = source.find(3);
    if (duration == nullptr) return std::unexpected(missing_field(kFieldNames[3]));
    // The integer test also holds for unsigned values, so the second test leaves the signed ones,
    // which fit as they are. Unsigned ones are compared with the signed maximum before the cast:
    // 9223372036854775807 is taken and 9223372036854775808 refused. A parsed 5.0 is floating point
    // and refused too.
    if (duration->is_number_integer() && !duration->is_number_unsigned()) {
        record.duration_ms = duration->get<std::int64_t>();
    } else if (duration->is_number_unsigned() &&
               duration->get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        record.duration_ms = static_cast<std::int64_t>(duration->get<std::uint64_t>());
    } else {
        return std::unexpected(wrong_type(kFieldNames[3], "a 64-bit integer"));
    }

    const auto* length = source.find(4);
    if (length == nullptr) return std::unexpected(missing_field(kFieldNames[4]));
    // Whole numbers pass as well, so 3 is read as 3.0.
    if (!length->is_number()) return std::unexpected(wrong_type(kFieldNames[4], "a number"));
    record.audio_length_secs = length->get<double>();

    auto created = read_text(source, 5);
    if (!created) return std::unexpected(created.error());
    record.created_at = std::move(*created);
    auto updated = read_text(source, 6);
    if (!updated) return std::unexpected(updated.error());
    record.updated_at = std::move(*updated);

    const auto* favorite = source.find(7);
    if (favorite == nullptr) return std::unexpected(missing_field(kFieldNames[7]));
    if (!favorite->is_boolean()) return std::unexpected(wrong_type(kFieldNames[7], "a boolean"));
    record.is_favorite = favorite->get<bool>();

    const auto* tags = source.find(8);
    if (tags == nullptr) return std::unexpected(missing_field(kFieldNames[8]));
    if (!tags->is_array()) return std::unexpected(wrong_type(kFieldNames[8], "a list of strings"));
    // One element of another type refuses the whole record; an empty list passes.
    for (const auto& tag : *tags) {
        if (!tag.is_string()) {
            return std::unexpected(wrong_type(kFieldNames[8], "a list of strings"));
        }
        record.tags.push_back(tag.get<std::string>());
    }

    // Absence keeps the record's default, but a present value that is not a string, JSON null
    // included, is an error.
    if (const auto* app = source.find(9); app != nullptr) {
        if (!app->is_string()) return std::unexpected(wrong_type(kFieldNames[9], "a string"));
        record.target_app = app->get<std::string>();
    }
    return record;
}

}  // namespace mt::services
