/*
 * Carries out one stored voice command. It refuses when the screen was locked, reads the command
 * and the shortcuts in one database visit, expands the steps, picks the target application and
 * replays the actions on a worker while holding the paste lock. Some failures come back as the
 * error, others as a normal result with ran false and a message. The order matters: placeholders
 * are expanded before the clipboard is written, and the take's target is cleared once it has been
 * read.
 */
#include "services/voice_commands/voice_command_run.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/shortcut_queries.h"
#include "services/database/voice_command_queries.h"
#include "services/text_insertion/clipboard_access.h"
#include "services/text_insertion/insertion.h"
#include "services/text_insertion/paste_targets.h"
#include "services/text_insertion/target_checks.h"
#include "services/voice_commands/voice_command_replay.h"

#include <algorithm>

#include <fmt/format.h>

namespace mt::services {
namespace {

namespace ti = text_insertion;

struct StoredParts {
    std::optional<VoiceCommand> command;
    std::vector<ExpanderSnippet> snippets;
};

// An unknown or switched-off id is no error here: it gives an empty command. Only a failed read of
// either table gives a message.
std::expected<StoredParts, std::string> read_stored(Database& database, const std::string& id) {
    auto commands = load_voice_command_rows(database);
    if (!commands) {
        return std::unexpected(fmt::format("Could not read voice commands: {}", commands.error().text()));
    }
    StoredParts parts{.command = find_enabled_voice_command(*commands, id)};
    auto snippets = list_expander_snippets(database);
    if (!snippets) {
        return std::unexpected(fmt::format("Could not read text shortcuts: {}", snippets.error().text()));
    }
    parts.snippets = std::move(*snippets);
    return parts;
}

// A refusal that still counts as a normal reply, unlike the std::unexpected returns of
// run_voice_command.
VoiceCommandRunResult not_run(std::string message) { return {false, std::move(message)}; }

}  // namespace

// Only the first command with the id is looked at, and a copy is returned, so the result outlives
// the list.
std::optional<VoiceCommand> find_enabled_voice_command(const std::vector<VoiceCommand>& commands,
                                                       std::string_view id) {
    const auto found = std::ranges::find(commands, id, &VoiceCommand::id);
    if (found == commands.end() || !found->enabled) return std::nullopt;
    return *found;
}

std::expected<VoiceCommandRunResult, std::string> run_voice_command(
    text_insertion::Insertion& insertion, const WithDatabase& with_database, const std::string& id,
    bool auto_paste) {
    // The exchange reads and clears the flag in one step, so a lock during this take does not stop
    // the next one. It stands outside the condition so that it runs whatever is_screen_locked
    // says.
    const bool locked_during_take = insertion.flags.screen_locked_during_take->exchange(false);
    if (locked_during_take || ti::is_screen_locked(insertion)) {
        return std::unexpected("The screen was locked, so nothing was done.");
    }
    // The result has layers, peeled off in order below: no database to query, a failed read, then
    // no enabled command with this id.
    auto stored = query_database(with_database, [&](Database& database) { return read_stored(database, id); });
    if (!stored) return std::unexpected(std::string(kDatabaseNotInitialized));
    if (!*stored) return std::unexpected(std::move(stored->error()));
    if (!(*stored)->command) return not_run("That voice command was deleted or switched off.");
    const VoiceCommand& command = *(*stored)->command;

    // Has to run before prepare_paste_clipboard, which replaces what the clipboard holds. An
    // unreadable clipboard counts as empty text.
    auto actions = expand_voice_command_steps(command.steps, (*stored)->snippets, [&] {
        return ti::read_clipboard_text(insertion).value_or(std::string());
    });
    if (!actions) return not_run(std::move(actions.error()));

    // From here on the take's target is used up, whether or not anything is sent.
    if (!auto_paste) {
        ti::set_take_paste_target(insertion, std::nullopt);
        insertion.targets.stop_front_app.set(ti::StopNotSeen{});
        return not_run("Voice commands run only with Auto-paste on.");
    }
    // The front application noted at the stop is taken out with StopNotSeen as its replacement,
    // while previous_app is only read and stays for later use.
    const ti::ChosenTarget chosen = ti::choose_paste_target(
        ti::get_take_paste_target(insertion), insertion.targets.stop_front_app.take(ti::StopNotSeen{}),
        insertion.targets.previous_app.get(), false);
    // Cleared before the test for a chosen application, so a run that finds none uses up the
    // target as well.
    ti::set_take_paste_target(insertion, std::nullopt);
    if (!chosen.app) return not_run("No app to run the command in. Click into a text field, then try again.");
    const ti::ForegroundApp& target = *chosen.app;

    log::info(ti::kLogTarget, "voice command: {} steps into {} ({})", command.steps.size(), target.name,
              chosen.reason);
    insertion.targets.last_paste_app.set(target.name);

    // Taken before the clipboard is prepared and held until the replay is over, so no other holder
    // of this lock can come between the clipboard write and the pastes.
    auto paste_lock = insertion.paste_lock.acquire();
    std::optional<ti::PreparedPaste> prepared;
    // Only the first text is put on the clipboard in advance. A command of keys and pauses leaves
    // prepared empty and skips this write.
    const auto first_text = std::ranges::find_if(
        *actions, [](const ReplayAction& action) { return std::holds_alternative<PasteText>(action); });
    if (first_text != actions->end()) {
        prepared = ti::prepare_paste_clipboard(insertion, std::get<PasteText>(*first_text).text);
        if (!prepared) {
            return std::unexpected(
                "Could not put the text on the clipboard, so nothing was pasted. Your text is in "
                "Marrowtindle.");
        }
    }
    // The lambda borrows the locals of this function, which must stay alive until run_worker hands
    // back the result.
    auto replayed = ti::run_worker(insertion, [&] {
        return replay_voice_command(insertion, target, *actions, prepared);
    });
    paste_lock.unlock();
    // The outer error means the worker itself failed and rejects the call; the inner one is the
    // replay's own message and becomes a normal reply.
    if (!replayed) return std::unexpected(fmt::format("Voice command failed: {}", replayed.error()));
    if (!*replayed) return not_run(std::move(replayed->error()));
    return VoiceCommandRunResult{true, fmt::format("Ran \"{}\"", command.phrase)};
}

}  // namespace mt::services
