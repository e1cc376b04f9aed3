#pragma once
// The decision, item by item, of what a pack would add to this device and what it would skip
// and why. Planning reads and writes nothing: it is a function of the pack and the context.

#include "services/packs/pack_file.h"
#include "services/packs/pack_merge_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::base {
class JsonObjectWriter;
}

namespace mt::services::packs {

inline constexpr std::size_t kMaxPackTermChars = 120;
inline constexpr std::size_t kMaxAlternativesLooked = 20;
inline constexpr std::size_t kMaxTriggerChars = 40;
inline constexpr std::size_t kMaxExpansionChars = 20'000;
inline constexpr std::size_t kMaxCategoryChars = 40;
inline constexpr std::size_t kMaxListedClashes = 300;

// One item the import skips.
struct PackClash {
    std::string kind;  // "term" or "shortcut"
    std::string item;  // the collapsed term, or the trimmed trigger
    std::string reason;
    friend bool operator==(const PackClash&, const PackClash&) = default;
};

struct PlannedTerm {
    std::string term;
    std::vector<std::string> alternatives;
    std::string category;
    bool use_in_prompt = true;
    friend bool operator==(const PlannedTerm&, const PlannedTerm&) = default;
};

struct PlannedSet {
    std::string pack_name;   // the base name
    std::string local_name;  // the name it gets in vocab_sets
    std::vector<PlannedTerm> terms;  // never empty
};

struct PlannedShortcut {
    std::string trigger;
    std::string expansion;
    std::string category;
    std::string spoken_name;
    bool case_sensitive = true;
};

struct PackImportPlan {
    std::vector<PlannedSet> sets;
    std::vector<PlannedShortcut> shortcuts;
    std::vector<PackClash> clashes;  // the terms' set by set, then the shortcuts'
    std::uint64_t invalid = 0;
    std::uint64_t commands_skipped = 0;
};

// The collapsed text; none when it is empty, longer than 120 characters or holds a control
// character.
std::optional<std::string> validate_pack_term(std::string_view text);

PackImportPlan plan_pack_import(const PackFile& pack, const PackMergeContext& context);

// Copies of the first 300 clashes.
std::vector<PackClash> cap_pack_clashes(const std::vector<PackClash>& clashes);

// The member "clashes": a compact array of {"kind","item","reason"}.
void write_pack_clashes(base::JsonObjectWriter& object, const std::vector<PackClash>& clashes);

}  // namespace mt::services::packs
