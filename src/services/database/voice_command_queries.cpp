/*
 * Reads the voice command table row by row, turning each steps column from JSON text into typed
 * steps. Database and column errors end the whole load, while a steps error drops just that row.
 */
#include "services/database/voice_command_queries.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/voice_command_steps.h"

namespace mt::services {

std::expected<std::vector<VoiceCommand>, DatabaseError> load_voice_command_rows(
    Database& database) {
    // The id breaks ties between equal creation times, so the order is the same on each load.
    auto statement = database.prepare(
        "SELECT id, phrase, steps, enabled, created_at, updated_at FROM voice_commands\n"
        "ORDER BY created_at, id");
    if (!statement) return std::unexpected(statement.error());
    std::vector<VoiceCommand> commands;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return commands;
        RowReader read(*statement);
        VoiceCommand command{.id = read.text(0), .phrase = read.text(1)};
        const std::string steps_text = read.text(2);
        command.enabled = read.int64(3) != 0;
        command.created_at = read.text(4);
        command.updated_at = read.text(5);
        // One check covers the six column reads above; it must come before the values are used.
        if (read.error()) return std::unexpected(*read.error());

        auto steps = read_voice_command_steps_text(steps_text);
        if (!steps) {
            log::warn(kDatabaseLogTarget, "Voice command {} skipped: steps do not parse ({})",
                      command.id, steps.error().message);
            continue;
        }
        // Reached only with parsed steps, so a command in the result is never half filled.
        command.steps = std::move(*steps);
        commands.push_back(std::move(command));
    }
}

}  // namespace mt::services
