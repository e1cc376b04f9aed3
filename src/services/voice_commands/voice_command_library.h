#pragma once
// The voice-command operations behind the main page's list, editor, delete button and import.
// Each holds the database lock for its whole statement sequence and answers the record or the
// sentence the page shows.

#include "services/database/stored_records.h"
#include "services/history/database_access.h"
#include "services/voice_commands/voice_command_import.h"

#include <expected>
#include <string>
#include <vector>

namespace mt::services {

// Oldest first.
std::expected<std::vector<VoiceCommand>, std::string> list_voice_commands(
    const WithDatabase& with_database);

// Writes the editor's record (a new one when its id is empty or unknown) and answers it as
// written. A record whose phrase and steps are unchanged only takes its new enabled value,
// unchecked, so a command whose shortcut is gone can still be switched.
std::expected<VoiceCommand, std::string> save_voice_command(const WithDatabase& with_database,
                                                            const VoiceCommand& command);

std::expected<bool, std::string> delete_voice_command(const WithDatabase& with_database,
                                                      const std::string& id);

// The commands of an export file, each new; a taken phrase skips a command.
std::expected<VoiceCommandImportResult, std::string> import_voice_commands(
    const WithDatabase& with_database, const std::vector<VoiceCommand>& commands);

}  // namespace mt::services
