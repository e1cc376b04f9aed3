#pragma once
// Adding a list of voice commands to the table: the import of an export file (merge off) and
// the restore of a backup (merge on), which puts a command's old content back under its id.

#include "services/database/stored_records.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace mt::services {

class Database;

struct VoiceCommandImportResult {
    std::uint64_t added = 0;
    std::uint64_t skipped = 0;
    friend bool operator==(const VoiceCommandImportResult&, const VoiceCommandImportResult&) = default;
};

// Each incoming command checked by the phrase and step rules and written, or counted as
// skipped. Without merge a command always gets a new id and a taken phrase skips it; with merge
// a command matching a stored one by id, else by phrase, rewrites that one. No transaction: on a
// database error the rows written so far stay and the error text is the answer. The caller
// holds the database lock.
std::expected<VoiceCommandImportResult, std::string> import_voice_command_rows(
    Database& database, const std::vector<VoiceCommand>& incoming, bool merge);

}  // namespace mt::services
