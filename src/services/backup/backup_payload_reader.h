#pragma once
// Reading a decrypted payload back into a BackupData. The document is walked as it is parsed:
// only one record at a time (and the settings value) is ever held as a tree, so a payload of a
// large history costs little more than its records.

#include "services/backup/backup_payload.h"

#include <expected>
#include <string>
#include <string_view>

namespace mt::services::backup {

// The whole text must be one BackupData value; white space may follow it. Members may stand in
// any order, unknown ones are skipped at every level, a repeated one fails. The error names the
// cause and ends with the line and column where reading stopped.
std::expected<BackupData, std::string> read_backup_data(std::string_view text);

}  // namespace mt::services::backup
