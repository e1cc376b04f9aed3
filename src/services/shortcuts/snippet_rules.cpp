/*
 * Holds the rules for triggers and spoken names and builds new shortcuts. The validate functions
 * only accept or refuse a text; clean_spoken_name rewrites a name into the form to be stored. Two
 * names clash when normalize_spoken_name gives them the same key, and an empty key means no name.
 * reserve_spoken_name applies this to a map kept while a list is added, check_spoken_name_clash to
 * the stored shortcuts for a single name.
 */
#include "services/shortcuts/snippet_rules.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/shortcut_queries.h"
#include "services/database/time_text.h"
#include "services/history/uuid_v4.h"
#include "base/text/unicode.h"

#include <fmt/format.h>

namespace mt::services::shortcuts {
namespace {

// Must stay in lower case, since leading_insert_length compares it with lowered characters.
constexpr std::string_view kInsert = "insert";

// The two code points are the curly opening quotation marks, single and double; the closing ones
// are not accepted as a start.
bool opens_a_spoken_name(char32_t c) {
    return base::text::is_alphanumeric(c) || c == U'"' || c == U'\'' || c == U'(' || c == U'[' ||
           c == 0x2018 || c == 0x201C;
}

// The text with runs of white space collapsed to one space and both ends trimmed.
std::string collapse_white_space(std::string_view value) {
    std::string out;
    for (auto piece : base::text::split_white_space(value)) {
        if (!out.empty()) out.push_back(' ');
        out.append(piece);
    }
    return out;
}

// Byte length of a leading "insert" (any letter case) that is a word of its own, or 0.
std::size_t leading_insert_length(std::string_view name) {
    std::size_t pos = 0;
    for (char expected : kInsert) {
        if (pos >= name.size()) return 0;
        const auto c = base::text::decode_at(name, pos);
        std::string lowered;
        base::text::append_lower(lowered, c.cp);
        // A character whose lower-case form takes more than one byte cannot be one of the six
        // ASCII letters.
        if (lowered.size() != 1 || lowered[0] != expected) return 0;
        pos += c.size;
    }
    // A letter or digit right after it makes it part of a longer word: "insertion" gives 0, while
    // "Insert: date" gives 6.
    if (base::text::alphanumeric_at(name, pos)) return 0;
    return pos;
}

}  // namespace

ExpanderSnippet new_expander_snippet(std::string trigger, std::string expansion, std::string category,
                                     bool case_sensitive, std::chrono::system_clock::time_point now) {
    ExpanderSnippet snippet;
    snippet.id = new_uuid_v4();
    snippet.trigger = std::move(trigger);
    snippet.expansion = std::move(expansion);
    snippet.category = std::move(category);
    snippet.case_sensitive = case_sensitive;
    // There is no parameter for this; a caller that wants a shortcut switched off changes it
    // afterwards, as the import does.
    snippet.enabled = true;
    snippet.created_at = format_utc_time(now);
    return snippet;
}

std::expected<void, std::string> validate_trigger(std::string_view trigger) {
    // Only white space inside the trigger refuses it: " ;sig " passes, ";my sig" does not. An
    // empty trigger passes too, and the import sorts it out itself.
    const auto trimmed = base::text::trim_white_space(trigger);
    for (std::size_t pos = 0; pos < trimmed.size();) {
        const auto c = base::text::decode_at(trimmed, pos);
        if (base::text::is_white_space(c.cp)) return std::unexpected(std::string(kTriggerRefusal));
        pos += c.size;
    }
    return {};
}

std::expected<void, std::string> validate_spoken_name(std::string_view spoken_name) {
    const auto trimmed = base::text::trim_white_space(spoken_name);
    // Having no spoken name is allowed. Returning here also ensures that there is a first
    // character to decode below.
    if (trimmed.empty()) return {};
    if (!opens_a_spoken_name(base::text::decode_at(trimmed, 0).cp)) {
        return std::unexpected(std::string(kSpokenNameRefusal));
    }
    return {};
}

std::string clean_spoken_name(std::string_view spoken_name) {
    std::string name = collapse_white_space(spoken_name);
    while (true) {
        // Repeated because the word may stand there several times: "insert Insert: my sig" becomes
        // "Insert: my sig" and then "my sig". Each pass removes at least six bytes, so the loop
        // ends, and a name that is just "insert" ends up empty.
        const std::size_t length = leading_insert_length(name);
        if (length == 0) break;
        // The six letters and everything up to the next letter or digit go.
        std::size_t pos = length;
        while (pos < name.size() && !base::text::alphanumeric_at(name, pos))
            pos += base::text::decode_at(name, pos).size;
        name.erase(0, pos);
    }
    // What is left may be text without a key; it could not be told from other such names, so it is
    // stored as no name.
    if (normalize_spoken_name(name).empty()) return {};
    return name;
}

ReservedName reserve_spoken_name(SpokenNameMap& names, std::string_view trigger,
                                 std::string_view spoken_name) {
    // Cleaning a name that is already clean changes nothing, so callers may pass either form.
    std::string cleaned = clean_spoken_name(spoken_name);
    std::string key = normalize_spoken_name(cleaned);
    if (key.empty()) return {};
    const auto found = names.find(key);
    // The holder itself may ask again. If ";a" has "my sig", then ";b" gets an empty name and the
    // dropped flag, while ";a" keeps it. Triggers are compared exactly, so they must come in the
    // form in which they are stored.
    if (found != names.end() && found->second != trigger) return {{}, true};
    names[std::move(key)] = std::string(trigger);
    return {std::move(cleaned), false};
}

std::expected<std::string, std::string> check_spoken_name_clash(
    Database& database, std::string_view spoken_name, std::optional<std::string_view> left_out_id) {
    std::string cleaned = clean_spoken_name(spoken_name);
    const std::string key = normalize_spoken_name(cleaned);
    // Without a name there is nothing to clash with, so the table is not read.
    if (key.empty()) return std::string();
    auto snippets = list_expander_snippets(database);
    if (!snippets) return std::unexpected(fmt::format("Failed to get snippets: {}", snippets.error().text()));
    for (const auto& snippet : *snippets) {
        // Lets a shortcut keep its own name when it is edited; otherwise it would clash with its
        // own stored row.
        if (left_out_id && snippet.id == *left_out_id) continue;
        // Stored names are normalized as well, so both sides are compared by key and not by
        // spelling.
        if (normalize_spoken_name(snippet.spoken_name) == key) {
            return std::unexpected(fmt::format(
                "The spoken name \"{}\" is already used by {}. Pick a different name.", cleaned,
                snippet.trigger));
        }
    }
    // The caller gets the cleaned name, not the key, so the spelling to be stored is kept.
    return cleaned;
}

void log_refused_shortcut(std::string_view trigger, std::string_view reason) {
    log::warn(kSnippetLogTarget, "Shortcut \"{}\" not added: {}", trigger, reason);
}

}  // namespace mt::services::shortcuts
