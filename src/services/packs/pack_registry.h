#pragma once
// The imported packs: a pack counts as imported while its `vocab_packs` row exists, and every
// term and shortcut it added carries its id. Looking one up, listing them, deleting one as a
// unit (its terms, shortcuts, the sets no other row uses, its row) and the summary's JSON form.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"
#include "services/history/database_access.h"
#include "services/packs/pack_links.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::packs {

inline constexpr std::string_view kPackNotImported = "That pack is not imported on this device.";
inline constexpr std::string_view kPackRemoveFailed = "Failed to remove the pack: {}";
inline constexpr std::string_view kPackListFailed = "Failed to read packs: {}";

struct PackDeleteCounts {
    std::uint64_t terms = 0;
    std::uint64_t shortcuts = 0;
    std::uint64_t sets = 0;
};

// The pack row with that id and its current counts; none when there is no such row.
std::expected<std::optional<PackSummary>, DatabaseError> find_imported_pack(Database& database,
                                                                            std::string_view id);

// The names from the pack's `sets` (in their order) that no dictionary row outside the pack
// uses, compared exactly.
std::expected<std::vector<std::string>, DatabaseError> count_set_terms_outside_pack(
    Database& database, const PackSummary& pack);

// Deletes the pack's terms and shortcuts, its sets that nothing else uses and its row, and raises
// the dictionary version. Runs inside the caller's transaction.
std::expected<PackDeleteCounts, DatabaseError> delete_pack_rows(Database& database,
                                                                const PackSummary& pack);

// The `list_packs` command: every imported pack, newest import first.
std::expected<std::vector<PackSummary>, std::string> list_packs(const WithDatabase& with_database);

// The `remove_pack` command: one transaction, then the change signals.
std::expected<PackDeleteCounts, std::string> remove_pack(const PackLinks& links,
                                                         std::string_view id);

// The summary as a compact JSON object, keys in field order.
void write_pack_summary(std::string& out, const PackSummary& pack);

}  // namespace mt::services::packs
