/*
 * Writes a list of voice commands row by row, skipping those that break the phrase or step rules.
 * Shortcut names and snippet triggers are read once at the start, while the taken phrases are kept
 * up to date as rows are written, so later commands are checked against earlier ones of the same
 * list. With merge on, the stored rows are read again for each command and a match is rewritten in
 * place; a command without a match goes on to the same creation path as a plain import.
 */
#include "services/voice_commands/voice_command_import.h"

#include "services/database/database.h"
#include "services/database/time_text.h"
#include "services/database/voice_command_queries.h"
#include "services/history/uuid_v4.h"
#include "services/shortcuts/spoken_names.h"
#include "services/voice_commands/phrase_normal_form.h"
#include "services/voice_commands/voice_command_rows.h"
#include "services/voice_commands/voice_command_rules.h"

#include <algorithm>

namespace mt::services {
namespace {

struct ImportRun {
    Database& database;
    std::vector<VoiceCommand> stored;
    std::vector<std::string> phrases;  // K: the normal forms taken so far
    std::vector<std::string> spoken_names;
    std::vector<std::string> triggers;

    // Replaces the stored rows only when the read succeeds. Pointers handed out by match() point
    // into the old rows and must not be used after this.
    std::expected<void, std::string> reload() {
        auto rows = load_voice_command_rows(database);
        if (!rows) return std::unexpected(rows.error().text());
        stored = std::move(*rows);
        return {};
    }

    void rebuild_phrases() { phrases = other_command_phrases(stored, {}); }

    // The id wins over the phrase; an empty or unknown id falls through to the phrase. Stored
    // phrases are normalized here, so differences in case or punctuation do not prevent a match.
    const VoiceCommand* match(const VoiceCommand& incoming, const std::string& normal) const {
        if (!incoming.id.empty()) {
            auto by_id = std::ranges::find(stored, incoming.id, &VoiceCommand::id);
            if (by_id != stored.end()) return &*by_id;
        }
        auto by_phrase = std::ranges::find_if(stored, [&](const VoiceCommand& command) {
            return normalized_phrase_text(command.phrase) == normal;
        });
        return by_phrase == stored.end() ? nullptr : &*by_phrase;
    }

    // The validators answer a message when something is wrong, so two empty answers mean a pass.
    // The message itself is dropped: the import only counts skips.
    bool passes(const std::string& phrase, const std::vector<VoiceCommandStep>& steps,
                const std::vector<std::string>& other_phrases) const {
        return !validate_phrase(phrase, spoken_names, other_phrases) &&
               !validate_steps(steps, triggers);
    }
};

}  // namespace

std::expected<VoiceCommandImportResult, std::string> import_voice_command_rows(
    Database& database, const std::vector<VoiceCommand>& incoming, bool merge) {
    ImportRun run{.database = database};
    if (auto loaded = run.reload(); !loaded) return std::unexpected(loaded.error());
    run.rebuild_phrases();
    auto spoken = shortcuts::spoken_names_in_use(database);
    if (!spoken) return std::unexpected(spoken.error());
    run.spoken_names = std::move(*spoken);
    auto triggers = load_snippet_triggers(database);
    if (!triggers) return std::unexpected(triggers.error().text());
    run.triggers = std::move(*triggers);

    VoiceCommandImportResult result;
    for (const VoiceCommand& command : incoming) {
        const std::string phrase = display_phrase(command.phrase);
        const std::string normal = normalized_phrase_text(phrase);
        const std::string now = format_utc_time(database.now());
        if (merge) {
            // A row created earlier in this run was added to the phrases but not to the stored
            // rows, so without this read a later command could not match it.
            if (auto loaded = run.reload(); !loaded) return std::unexpected(loaded.error());
            if (const VoiceCommand* existing = run.match(command, normal)) {
                // An identical command is left unwritten, which keeps its updated_at.
                if (existing->phrase == phrase && existing->steps == command.steps &&
                    existing->enabled == command.enabled) {
                    ++result.skipped;
                    continue;
                }
                // The command's own id is passed so that its present phrase does not count as
                // taken by another.
                if (!run.passes(phrase, command.steps, other_command_phrases(run.stored, existing->id))) {
                    ++result.skipped;
                    continue;
                }
                // A copy, so id and created_at carry over and nothing points into the rows when
                // they are reloaded below.
                VoiceCommand updated = *existing;
                updated.phrase = phrase;
                updated.steps = command.steps;
                updated.enabled = command.enabled;
                updated.updated_at = now;
                if (auto written = upsert_voice_command_row(database, updated); !written) {
                    return std::unexpected(written.error().text());
                }
                if (auto loaded = run.reload(); !loaded) return std::unexpected(loaded.error());
                // The rewrite may have given up one phrase and taken another, so the list is built
                // anew rather than appended to.
                run.rebuild_phrases();
                // Rewritten commands count as added too.
                ++result.added;
                continue;
            }
        }
        if (!run.passes(phrase, command.steps, run.phrases)) {
            ++result.skipped;
            continue;
        }
        // The incoming id is not used here, with merge on either; only a creation time that came
        // along is kept.
        const VoiceCommand created{
            .id = new_uuid_v4(),
            .phrase = phrase,
            .steps = command.steps,
            .enabled = command.enabled,
            .created_at = command.created_at.empty() ? now : command.created_at,
            .updated_at = now,
        };
        if (auto written = upsert_voice_command_row(database, created); !written) {
            return std::unexpected(written.error().text());
        }
        // Makes a second command with the same phrase in this list fail the check above.
        run.phrases.push_back(normal);
        ++result.added;
    }
    return result;
}

}  // namespace mt::services
