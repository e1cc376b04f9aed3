/*
 * Lists, saves, deletes and imports voice commands, turning failures into sentences that say which
 * operation went wrong. Each operation runs as one callback on the open database, so its reads and
 * writes belong together. Saving carries the real logic: it reads the stored rows, the shortcut
 * names and the snippet triggers first, then decides between a light update and a fully checked
 * write. Importing hands over to the row import with merge off.
 */
#include "services/voice_commands/voice_command_library.h"

#include "services/database/database.h"
#include "services/database/time_text.h"
#include "services/database/voice_command_queries.h"
#include "services/dictionary/dictionary_failure.h"
#include "services/history/uuid_v4.h"
#include "services/shortcuts/spoken_names.h"
#include "services/voice_commands/voice_command_rows.h"
#include "services/voice_commands/voice_command_rules.h"

#include <algorithm>

#include <fmt/format.h>

namespace mt::services {
namespace {

std::unexpected<std::string> read_failure(std::string_view error) {
    return std::unexpected(fmt::format("Could not read voice commands: {}", error));
}

// Everything the rules need is loaded before anything is written, so a failed read leaves the
// table as it was. The write itself is a single upsert at the end.
std::expected<VoiceCommand, std::string> save_in(Database& database, const VoiceCommand& request) {
    auto stored = load_voice_command_rows(database);
    if (!stored) return read_failure(stored.error().text());
    // The request's id is passed so that a command being edited does not clash with its own
    // phrase.
    const std::vector<std::string> others = other_command_phrases(*stored, request.id);
    auto spoken_names = shortcuts::spoken_names_in_use(database);
    if (!spoken_names) return read_failure(spoken_names.error());
    auto triggers = load_snippet_triggers(database);
    if (!triggers) return read_failure(triggers.error().text());

    const std::string phrase = display_phrase(request.phrase);
    // An empty id marks a new record and is never searched for; the end iterator then stands for
    // "not stored" below.
    const auto existing = request.id.empty() ? stored->end()
                                             : std::ranges::find(*stored, request.id, &VoiceCommand::id);
    const std::string now = format_utc_time(database.now());
    VoiceCommand written;
    // The phrase is compared in its display form but otherwise exactly, so changing only a capital
    // letter leads to the checked path. Steps must be equal in order and content.
    if (existing != stored->end() && existing->phrase == phrase && existing->steps == request.steps) {
        // Starting from the stored row keeps its id and creation time; only the switch and the
        // update time change.
        written = *existing;
        written.enabled = request.enabled;
        written.updated_at = now;
    } else {
        if (auto message = validate_phrase(phrase, *spoken_names, others)) {
            return std::unexpected(std::move(*message));
        }
        if (auto message = validate_steps(request.steps, *triggers)) {
            return std::unexpected(std::move(*message));
        }
        // An id that is not in the table is not reused: the record gets a fresh one, so the caller
        // must go on with the id in the answer, not the one it sent.
        const bool known = existing != stored->end();
        written = VoiceCommand{
            .id = known ? existing->id : new_uuid_v4(),
            .phrase = phrase,
            .steps = request.steps,
            .enabled = request.enabled,
            .created_at = known ? existing->created_at : now,
            .updated_at = now,
        };
    }
    if (auto done = upsert_voice_command_row(database, written); !done) {
        return std::unexpected(
            fmt::format("Could not save the voice command: {}", done.error().text()));
    }
    return written;
}

}  // namespace

std::expected<std::vector<VoiceCommand>, std::string> list_voice_commands(
    const WithDatabase& with_database) {
    return dictionary::with_open_database(with_database,
                            [](Database& database) -> std::expected<std::vector<VoiceCommand>, std::string> {
                                auto rows = load_voice_command_rows(database);
                                if (!rows) return read_failure(rows.error().text());
                                // The move is needed to avoid a copy: the rows sit inside the
                                // expected, so a plain return of them would copy the vector.
                                return std::move(*rows);
                            });
}

std::expected<VoiceCommand, std::string> save_voice_command(const WithDatabase& with_database,
                                                            const VoiceCommand& command) {
    return dictionary::with_open_database(with_database,
                            [&](Database& database) { return save_in(database, command); });
}

std::expected<bool, std::string> delete_voice_command(const WithDatabase& with_database,
                                                      const std::string& id) {
    return dictionary::with_open_database(with_database, [&](Database& database) -> std::expected<bool, std::string> {
        auto deleted = delete_voice_command_row(database, id);
        if (!deleted) {
            return std::unexpected(
                fmt::format("Could not delete the voice command: {}", deleted.error().text()));
        }
        // The query's own yes or no is passed on, so false is an answer, not a failure.
        return *deleted;
    });
}

std::expected<VoiceCommandImportResult, std::string> import_voice_commands(
    const WithDatabase& with_database, const std::vector<VoiceCommand>& commands) {
    return dictionary::with_open_database(
        with_database, [&](Database& database) -> std::expected<VoiceCommandImportResult, std::string> {
            // With merge off the ids in the list are ignored, so an import adds rows but does not
            // rewrite existing ones.
            auto result = import_voice_command_rows(database, commands, false);
            if (!result) {
                // Rows written before the failure stay in the table, but their count is not part
                // of this answer.
                return std::unexpected(fmt::format("Could not import voice commands: {}", result.error()));
            }
            return *result;
        });
}

}  // namespace mt::services
