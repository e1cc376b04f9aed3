#pragma once
// The write statements of the voice_commands table and the phrase list a command is checked
// against. The caller holds the database lock.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

class Database;

// Inserts the command, or rewrites phrase, steps, enabled and updated_at of the row with its id
// (the row keeps its created_at).
std::expected<void, DatabaseError> upsert_voice_command_row(Database& database,
                                                            const VoiceCommand& command);

// True when a row went, false when no row had the id.
std::expected<bool, DatabaseError> delete_voice_command_row(Database& database, std::string_view id);

// The normal forms of the phrases of every command but the one with `id`, in list order.
std::vector<std::string> other_command_phrases(const std::vector<VoiceCommand>& commands,
                                               std::string_view id);


}  // namespace mt::services
