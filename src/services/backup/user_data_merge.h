#pragma once
// Merging a restored backup's own data into this installation's database: what is here stays,
// what is missing is added, the backup's own edits win, and deletions made before the backup are
// honoured. Each stage commits by itself, so a failing stage keeps what the earlier ones wrote.

#include "services/backup/backup_payload.h"
#include "services/database/database.h"

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <vector>

namespace mt::services::backup {

struct UserDataMergeCounts {
    std::uint64_t dictionary = 0;
    std::uint64_t shortcuts = 0;
    std::uint64_t learned_corrections = 0;
    friend bool operator==(const UserDataMergeCounts&, const UserDataMergeCounts&) = default;
};

// The caller holds the database lock. The error is "Restore failed: {stage}: {}".
std::expected<UserDataMergeCounts, std::string> merge_backup_user_data(Database& database,
                                                                       const BackupUserData& user);

// Writes the packs none of whose rows existed before the merge began (the ids in `old_terms`
// and `old_shortcuts`) in one transaction; the number written.
std::expected<std::uint64_t, DatabaseError> merge_backup_packs(
    Database& database, const std::vector<BackupPack>& packs,
    const std::set<std::string>& old_terms, const std::set<std::string>& old_shortcuts);

}  // namespace mt::services::backup
