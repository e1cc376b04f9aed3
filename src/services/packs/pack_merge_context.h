#pragma once
// What a pack is compared with before and while it is imported: the dictionary's terms and
// alternatives, the shortcuts' triggers and spoken names, and the set names, all as keys. The
// rows of an earlier import of the same pack are left out, since the import replaces them.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace mt::services {
class Database;
}

namespace mt::services::packs {

struct PackMergeContext {
    std::unordered_set<std::string> term_keys;
    // Alternative key -> the trimmed term of the first row read that has it.
    std::unordered_map<std::string, std::string> alternative_terms;
    // Every set's key, except the earlier import's sets that no row outside it uses.
    std::unordered_set<std::string> set_names;
    std::unordered_set<std::string> trigger_keys;
    // Spoken-name normal form -> the trigger as stored; a later row replaces an earlier one.
    std::unordered_map<std::string, std::string> spoken_name_triggers;
};

// The caller holds the database lock and passes the earlier import of the pack's id, if any.
std::expected<PackMergeContext, DatabaseError> load_pack_merge_context(
    Database& database, const std::optional<PackSummary>& earlier);

}  // namespace mt::services::packs
