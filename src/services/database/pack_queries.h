#pragma once
// Reading the imported team packs, with or without their member terms and shortcuts, and the
// vocabulary sets as the backup carries them.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

#include <expected>
#include <string_view>
#include <vector>

namespace mt::services {

class Database;
class Statement;

// The pack columns and counts that map_pack_row reads; followed by a filter and an order.
inline constexpr std::string_view kPackColumns =
    "SELECT id, name, edition, sets, created_at, imported_at,\n"
    "    (SELECT COUNT(*) FROM dictionary WHERE pack_id = p.id),\n"
    "    (SELECT COUNT(*) FROM expander_snippets WHERE pack_id = p.id)\n"
    "FROM vocab_packs p";

// A `sets` text that is not a JSON array of strings reads as no sets; a negative count as 0.
std::expected<PackSummary, DatabaseError> map_pack_row(const Statement& row);

// Newest import first.
std::expected<std::vector<PackSummary>, DatabaseError> load_pack_rows(Database& database);

// The packs of load_pack_rows with their (term, set) pairs and shortcut triggers.
std::expected<std::vector<BackupPack>, DatabaseError> list_packs_with_members(Database& database);

// The vocabulary sets without term counts.
std::expected<std::vector<VocabSet>, DatabaseError> collect_vocab_sets(Database& database);

}  // namespace mt::services
