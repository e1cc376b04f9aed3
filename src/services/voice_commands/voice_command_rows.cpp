/*
 * Stores and deletes rows of the voice_commands table and collects the phrases a command is
 * compared with. A command's steps are kept as one serialized text, and database failures are
 * handed back to the caller as they came.
 */
#include "services/voice_commands/voice_command_rows.h"

#include "services/database/database.h"
#include "services/database/record_json.h"
#include "services/voice_commands/phrase_normal_form.h"

namespace mt::services {

std::expected<void, DatabaseError> upsert_voice_command_row(Database& database,
                                                            const VoiceCommand& command) {
    std::string steps;
    serialize_voice_command_steps(steps, command.steps);
    // created_at is bound for the insert but missing from the update list, so saving an existing
    // id again leaves its creation time alone.
    auto done = database.execute(
        "INSERT INTO voice_commands (id, phrase, steps, enabled, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET phrase = ?2, steps = ?3, "
        "enabled = ?4, updated_at = ?6",
        command.id, command.phrase, steps, command.enabled, command.created_at,
        command.updated_at);
    if (!done) return std::unexpected(done.error());
    return {};
}

std::expected<bool, DatabaseError> delete_voice_command_row(Database& database, std::string_view id) {
    auto changed = database.execute("DELETE FROM voice_commands WHERE id = ?1", std::string(id));
    if (!changed) return std::unexpected(changed.error());
    // No changed row is an ordinary result, told apart from a failed statement.
    return *changed > 0;
}

std::vector<std::string> other_command_phrases(const std::vector<VoiceCommand>& commands,
                                               std::string_view id) {
    std::vector<std::string> phrases;
    phrases.reserve(commands.size());
    for (const VoiceCommand& command : commands) {
        // Skipping the command's own id lets it be saved again with its phrase unchanged.
        if (command.id != id) phrases.push_back(normalized_phrase_text(command.phrase));
    }
    return phrases;
}


}  // namespace mt::services
