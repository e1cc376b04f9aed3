/*
 * These are plain value types whose defaulted operator== compares member by member, so two records
 * that differ only in a timestamp are not equal. Ids and times are held as text, except the
 * integer id of a correction candidate. A voice command owns an ordered list of steps, each one
 * alternative of a variant over the four step structs. The two pack types share their descriptive
 * fields, but one carries counts and the other the contents themselves. Field order is part of the
 * contract: positional and designated initializers depend on it, so a moved field can break them
 * or silently swap two strings.
 */
#pragma once
// The records the database keeps for the other subsystems, with their fields in the order the
// JSON forms and the row readers use.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mt::services {

struct DictionaryTerm {
    std::string id;
    std::string term;
    std::vector<std::string> alternatives;
    std::string category;
    bool use_in_prompt = true;
    std::string specialty;
    std::string created_at;
    bool user_modified = false;
    std::string vocab_set;  // empty: in no set
    friend bool operator==(const DictionaryTerm&, const DictionaryTerm&) = default;
};

struct VocabSet {
    std::string name;
    bool active = true;
    // Absent means not counted, which is different from a set counted as having 0 terms.
    std::optional<std::uint64_t> term_count;  // absent in the sets collected for backups
    friend bool operator==(const VocabSet&, const VocabSet&) = default;
};

struct TranscriptionRecord {
    std::string id;
    std::string text;
    std::string source;
    // Whole milliseconds here, but fractional seconds in audio_length_secs; convert before
    // comparing the two.
    std::int64_t duration_ms = 0;
    double audio_length_secs = 0.0;
    std::string created_at;
    std::string updated_at;
    bool is_favorite = false;
    std::vector<std::string> tags;
    std::string target_app;  // empty: no application
    friend bool operator==(const TranscriptionRecord&, const TranscriptionRecord&) = default;
};

struct ExpanderSnippet {
    std::string id;
    std::string trigger;
    std::string expansion;
    std::string category;
    bool case_sensitive = true;
    bool enabled = true;
    std::string created_at;
    std::string spoken_name;  // empty: none
    friend bool operator==(const ExpanderSnippet&, const ExpanderSnippet&) = default;
};

struct CorrectionCandidate {
    std::int64_t id = 0;
    std::string original;
    std::string corrected;
    std::int64_t occurrence_count = 0;
    bool auto_added = false;
    std::string created_at;
    std::string updated_at;
    friend bool operator==(const CorrectionCandidate&, const CorrectionCandidate&) = default;
};

struct TextStep {
    std::string text;
    friend bool operator==(const TextStep&, const TextStep&) = default;
};
struct KeyStep {
    std::string key;
    // The same default as the JSON reader uses when a key step has no "times" member.
    std::uint32_t times = 1;
    friend bool operator==(const KeyStep&, const KeyStep&) = default;
};
struct WaitStep {
    std::uint64_t ms = 0;
    friend bool operator==(const WaitStep&, const WaitStep&) = default;
};
struct ShortcutStep {
    std::string trigger;
    friend bool operator==(const ShortcutStep&, const ShortcutStep&) = default;
};
using VoiceCommandStep = std::variant<TextStep, KeyStep, WaitStep, ShortcutStep>;

struct VoiceCommand {
    std::string id;
    std::string phrase;
    // Kept in the order of the stored JSON array.
    std::vector<VoiceCommandStep> steps;
    bool enabled = true;
    std::string created_at;
    std::string updated_at;
    friend bool operator==(const VoiceCommand&, const VoiceCommand&) = default;
};

// The descriptive half of a pack with totals in place of its contents; compare BackupPack, which
// lists the terms and shortcuts.
struct PackSummary {
    std::string id;
    std::string name;
    std::string edition;
    std::vector<std::string> sets;
    std::string created_at;
    std::string imported_at;
    std::uint64_t term_count = 0;
    std::uint64_t shortcut_count = 0;
    friend bool operator==(const PackSummary&, const PackSummary&) = default;
};

using StringPair = std::pair<std::string, std::string>;

struct BackupPack {
    std::string id;
    std::string name;
    std::string edition;
    std::vector<std::string> sets;
    std::string created_at;
    std::string imported_at;
    // The second string is empty for a term in no set, the same convention as
    // DictionaryTerm::vocab_set.
    std::vector<StringPair> terms;  // (term, vocabulary set name or empty)
    std::vector<std::string> shortcuts;
    friend bool operator==(const BackupPack&, const BackupPack&) = default;
};

// A removed preloaded or learned term: (id, category).
using DeletedPreloadedTerm = StringPair;
// A built-in shortcut seeded once: (set name, trigger).
using SeededShortcut = StringPair;

}  // namespace mt::services
