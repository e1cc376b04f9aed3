/*
 * Turns one captured JSON value into one record of the user data. A record may be an object read
 * by key or an array read by position, and the Fields helper hides the difference from the
 * readers. Each reader creates an empty record, chains get() calls that name a position, a key and
 * a target, and ends with done(), which returns the record or the error. The take() overloads
 * check and convert a single value, and the type of the target picks the overload. Error texts
 * carry no position, since these functions see only the value.
 */
#include "services/backup/backup_records.h"

#include "services/database/voice_command_steps.h"
#include "services/voice_commands/voice_command_json.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace mt::services::backup {

namespace {

using Json = nlohmann::json;
using Outcome = std::expected<void, std::string>;

// The wording matches what the payload reader uses for values it rejects itself, so type errors
// read alike at both levels.
std::string_view kind_of(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return "a string";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a floating point number";
        case Json::value_t::array:
            return "a sequence";
        case Json::value_t::object:
            return "a map";
        // Stands for null, which has no case of its own above.
        default:
            return "null";
    }
}

std::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
    return std::unexpected(fmt::format("invalid type: {}, expected {}", kind_of(value), expected));
}

Outcome take(const Json& value, std::string& out) {
    if (!value.is_string()) return invalid_type(value, "a string");
    out = value.get<std::string>();
    return {};
}

Outcome take(const Json& value, bool& out) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    out = value.get<bool>();
    return {};
}

Outcome take(const Json& value, std::int64_t& out) {
    // nlohmann's is_number_integer is also true for unsigned values, so this test comes first;
    // otherwise a number past the signed range would be converted without the check.
    // 9223372036854775807 passes and 9223372036854775808 is refused.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", number));
        }
        out = static_cast<std::int64_t>(number);
        return {};
    }
    // A float is refused even when it is whole: 3.0 is "a floating point number" and not an
    // integer.
    if (!value.is_number_integer()) return invalid_type(value, "i64");
    out = value.get<std::int64_t>();
    return {};
}

// "term_count": a count, or null for none.
Outcome take(const Json& value, std::optional<std::uint64_t>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return {};
    }
    // Unsigned values have returned above, so this is a signed one, such as -1. It has the right
    // kind but the wrong range, hence "invalid value" and not "invalid type".
    if (value.is_number_integer()) {
        return std::unexpected(
            fmt::format("invalid value: integer `{}`, expected u64", value.get<std::int64_t>()));
    }
    return invalid_type(value, "u64");
}

Outcome take(const Json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return invalid_type(value, "a sequence of strings");
    out.clear();
    out.reserve(value.size());
    for (const auto& item : value) {
        // A bad element ends the reading with part of the list already in out. That does no harm
        // through Fields, whose done() then returns the error and not the record.
        if (!item.is_string()) return invalid_type(item, "a string");
        out.push_back(item.get<std::string>());
    }
    return {};
}

// A pack's member terms: [term, set name] pairs.
Outcome take(const Json& value, std::vector<StringPair>& out) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    out.clear();
    out.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_array()) return invalid_type(item, "a tuple of size 2");
        // The length must be exact: `["a"]` gives "invalid length 1, expected a tuple of size 2",
        // and three elements fail in the same way.
        if (item.size() != 2) {
            return std::unexpected(
                fmt::format("invalid length {}, expected a tuple of size 2", item.size()));
        }
        StringPair pair;
        if (auto first = take(item[0], pair.first); !first) return first;
        if (auto second = take(item[1], pair.second); !second) return second;
        out.push_back(std::move(pair));
    }
    return {};
}

Outcome take(const Json& value, std::vector<VoiceCommandStep>& out) {
    auto steps = read_voice_command_steps(value);
    // Only the message of the step reader's error is passed on; get() appends the field's name to
    // it.
    if (!steps) return std::unexpected(std::move(steps.error().message));
    out = std::move(*steps);
    return {};
}

// The fields of one record, from an object by key or from an array by position. The first
// type error ends the reading; a missing required field is reported once every present field
// was read.
class Fields {
  public:
    // Refuses a value that is neither object nor array, and an array with more elements than the
    // record has fields. A short array is accepted at this point, because the missing tail may
    // consist of optional fields; get() decides that. The value is held by reference and must
    // outlive this object.
    Fields(const Json& value, std::string_view record, std::size_t count)
        : value_(value), record_(record), count_(count) {
        if (!value.is_object() && !value.is_array()) {
            error_ = fmt::format("invalid type: {}, expected struct {}", kind_of(value), record);
        } else if (value.is_array() && value.size() > count) {
            error_ = too_short_or_long();
        }
    }

    // index is the field's place in the array form, so changing it changes how existing arrays are
    // read, and a new field belongs at the end with the count raised. With required set to false,
    // only absence is excused: the target then keeps its initial value, while a null that is
    // present still goes to take() and fails unless that overload accepts it.
    template <class T>
    Fields& get(std::size_t index, std::string_view key, T& out, bool required = true) {
        // After an error the remaining calls do nothing, so the first type error is the one
        // reported, and find() is not reached for a value the constructor refused.
        if (error_) return *this;
        const Json* found = find(index, key);
        if (found == nullptr) {
            // Only the first missing field is noted, and the reading goes on because a type error
            // in a later field takes precedence.
            if (required && !missing_) {
                // An array has no keys to name, so its length is reported. A DictionaryTerm given
                // as 6 elements lacks position 6 and gives "invalid length 6, expected struct
                // DictionaryTerm with 9 elements".
                missing_ = value_.is_array() ? too_short_or_long()
                                             : fmt::format("missing field `{}`", key);
            }
            return *this;
        }
        if (auto taken = take(*found, out); !taken) {
            error_ = fmt::format("{} for `{}`", taken.error(), key);
        }
        return *this;
    }

    // Must be called last and with an rvalue: an lvalue would make Record a reference type, which
    // std::expected does not allow.
    template <class Record>
    std::expected<Record, std::string> done(Record&& record) {
        // A type error wins over a missing field. In a pair record, `{"category": 5}` is reported
        // for the wrong type of `category` and not for the absent `id`.
        if (error_) return std::unexpected(std::move(*error_));
        if (missing_) return std::unexpected(std::move(*missing_));
        return std::forward<Record>(record);
    }

  private:
    const Json* find(std::size_t index, std::string_view key) const {
        // A null result means absent. Keys that no get() call asks for are not looked at, so an
        // object may carry unknown members, whereas extra array elements were refused by the
        // constructor.
        if (value_.is_array()) return index < value_.size() ? &value_[index] : nullptr;
        const auto found = value_.find(key);
        return found == value_.end() ? nullptr : &*found;
    }
    std::string too_short_or_long() const {
        return fmt::format("invalid length {}, expected struct {} with {} elements",
                           value_.size(), record_, count_);
    }

    const Json& value_;
    std::string_view record_;
    std::size_t count_;
    std::optional<std::string> error_;
    std::optional<std::string> missing_;
};

// Shared by the records made of two required strings. The names given here serve as keys in the
// object form and in the error texts.
std::expected<StringPair, std::string> read_pair(const Json& value, std::string_view record,
                                                 std::string_view first, std::string_view second) {
    StringPair pair;
    Fields fields(value, record, 2);
    fields.get(0, first, pair.first).get(1, second, pair.second);
    return fields.done(std::move(pair));
}

}  // namespace

std::expected<DictionaryTerm, std::string> read_dictionary_term(const Json& value) {
    DictionaryTerm term;
    Fields fields(value, "DictionaryTerm", 9);
    // The last two fields are optional, so an array of 7, 8 or 9 elements is complete, as is an
    // object without those two keys.
    fields.get(0, "id", term.id)
        .get(1, "term", term.term)
        .get(2, "alternatives", term.alternatives)
        .get(3, "category", term.category)
        .get(4, "use_in_prompt", term.use_in_prompt)
        .get(5, "specialty", term.specialty)
        .get(6, "created_at", term.created_at)
        .get(7, "user_modified", term.user_modified, false)
        .get(8, "vocab_set", term.vocab_set, false);
    return fields.done(std::move(term));
}

std::expected<DeletedPreloadedTerm, std::string> read_deleted_preloaded_term(const Json& value) {
    return read_pair(value, "DeletedPreloadedTerm", "id", "category");
}

std::expected<ExpanderSnippet, std::string> read_expander_snippet(const Json& value) {
    ExpanderSnippet snippet;
    Fields fields(value, "ExpanderSnippet", 8);
    // Only the spoken name may be absent, so the shortest accepted array has 7 elements.
    fields.get(0, "id", snippet.id)
        .get(1, "trigger", snippet.trigger)
        .get(2, "expansion", snippet.expansion)
        .get(3, "category", snippet.category)
        .get(4, "case_sensitive", snippet.case_sensitive)
        .get(5, "enabled", snippet.enabled)
        .get(6, "created_at", snippet.created_at)
        .get(7, "spoken_name", snippet.spoken_name, false);
    return fields.done(std::move(snippet));
}

std::expected<SeededShortcut, std::string> read_seeded_shortcut(const Json& value) {
    return read_pair(value, "SeededShortcut", "set_name", "trigger");
}

std::expected<CorrectionCandidate, std::string> read_correction_candidate(const Json& value) {
    CorrectionCandidate candidate;
    Fields fields(value, "CorrectionCandidate", 7);
    // All seven fields are required, so an array must have exactly 7 elements.
    fields.get(0, "id", candidate.id)
        .get(1, "original", candidate.original)
        .get(2, "corrected", candidate.corrected)
        .get(3, "occurrence_count", candidate.occurrence_count)
        .get(4, "auto_added", candidate.auto_added)
        .get(5, "created_at", candidate.created_at)
        .get(6, "updated_at", candidate.updated_at);
    return fields.done(std::move(candidate));
}

std::expected<VocabSet, std::string> read_vocab_set(const Json& value) {
    VocabSet set;
    Fields fields(value, "VocabSet", 3);
    // term_count may be absent or null, and both leave no count: `["x", true]` and `["x", true,
    // null]` read the same.
    fields.get(0, "name", set.name)
        .get(1, "active", set.active)
        .get(2, "term_count", set.term_count, false);
    return fields.done(std::move(set));
}

std::expected<VoiceCommand, std::string> read_backup_voice_command(const Json& value) {
    // The object form is the voice-command import's own reader, so a command reads alike
    // wherever it comes from.
    if (value.is_object()) return read_voice_command(value);
    // Only arrays and values of a wrong kind get this far; Fields refuses the latter. The first
    // three positions are required.
    VoiceCommand command;
    Fields fields(value, "VoiceCommand", 6);
    fields.get(0, "id", command.id)
        .get(1, "phrase", command.phrase)
        .get(2, "steps", command.steps)
        .get(3, "enabled", command.enabled, false)
        .get(4, "created_at", command.created_at, false)
        .get(5, "updated_at", command.updated_at, false);
    return fields.done(std::move(command));
}

std::expected<BackupPack, std::string> read_backup_pack(const Json& value) {
    BackupPack pack;
    Fields fields(value, "BackupPack", 8);
    // Only the id and the name are required; whatever else is absent keeps the value a new
    // BackupPack starts with.
    fields.get(0, "id", pack.id)
        .get(1, "name", pack.name)
        .get(2, "edition", pack.edition, false)
        .get(3, "sets", pack.sets, false)
        .get(4, "created_at", pack.created_at, false)
        .get(5, "imported_at", pack.imported_at, false)
        .get(6, "terms", pack.terms, false)
        .get(7, "shortcuts", pack.shortcuts, false);
    return fields.done(std::move(pack));
}

}  // namespace mt::services::backup
