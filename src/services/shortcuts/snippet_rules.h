#pragma once
// The rules of a text shortcut record: a new record, the trigger and spoken-name checks, the
// cleaning of spoken names and the rule that no two shortcuts share a spoken name.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "services/database/stored_records.h"
#include "services/shortcuts/spoken_names.h"

namespace mt::services {
class Database;
}

namespace mt::services::shortcuts {

inline constexpr std::string_view kTriggerRefusal =
    "A trigger is one word, like /so. Spaces stop it from expanding.";
inline constexpr std::string_view kSpokenNameRefusal =
    "Say words here, not the trigger. For example: sign off.";
inline constexpr std::string_view kSnippetLogTarget = "marrowtindle_lib::commands::expander";

// A new enabled shortcut with a fresh UUID, created now, without a spoken name. The texts are
// taken as given.
ExpanderSnippet new_expander_snippet(std::string trigger, std::string expansion, std::string category,
                                     bool case_sensitive,
                                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Refuses a trigger with white space inside (after trimming); an empty one passes.
std::expected<void, std::string> validate_trigger(std::string_view trigger);

// Refuses a spoken name whose first character (after trimming) is neither a letter or digit
// nor an opening quote, parenthesis or bracket; an empty one passes.
std::expected<void, std::string> validate_spoken_name(std::string_view spoken_name);

// White space collapsed, leading "insert" words stripped; empty when no word is left.
std::string clean_spoken_name(std::string_view spoken_name);

struct ReservedName {
    std::string spoken_name;  // what to store: cleaned, or empty
    bool dropped = false;     // another trigger holds its normal form
};

// Settles a bulk writer's spoken name against `names` (normal form -> trigger) and records it
// there for the later rows of the same batch.
ReservedName reserve_spoken_name(SpokenNameMap& names, std::string_view trigger,
                                 std::string_view spoken_name);

// The cleaned spoken name to store, or the error text when another shortcut (leaving out
// `left_out_id`) has the same normal form. The caller holds the database lock.
std::expected<std::string, std::string> check_spoken_name_clash(
    Database& database, std::string_view spoken_name, std::optional<std::string_view> left_out_id);

// "Shortcut \"{}\" not added: {}" at warn level: the one log line of a row refused by a check.
void log_refused_shortcut(std::string_view trigger, std::string_view reason);

}  // namespace mt::services::shortcuts
