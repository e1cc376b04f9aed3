// Text insertion into other applications.
#include "app/wiring/text_insertion_wiring.h"
#include "base/logging.h"
#include "commands/command_table.h"
#include "services/text_insertion/text_insertion.h"

namespace mt::commands {
namespace {

namespace ti = services::text_insertion;

// Runs `body` with the program's text insertion; before the desktop exists the command is not
// available.
template <class Body>
CommandResult with_insertion(Body&& body) {
    ti::Insertion* insertion = app::program_insertion();
    if (!insertion) return std::unexpected(std::string(kFeatureNotAvailable));
    return body(*insertion);
}

CommandValue optional_name(const std::optional<std::string>& name) {
    return name ? CommandValue(*name) : CommandValue(nullptr);
}

CommandResult done_or_error(const std::expected<void, std::string>& outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return CommandValue(nullptr);
}

CommandResult clipboard_snapshot_restore(const CommandContext&) {
    return with_insertion(
        [](ti::Insertion& i) -> CommandResult { return CommandValue(ti::restore_in_app_clipboard(i)); });
}

CommandResult clipboard_snapshot_save(const CommandContext&) {
    return with_insertion(
        [](ti::Insertion& i) -> CommandResult { return CommandValue(ti::clipboard_snapshot_save(i)); });
}

CommandResult copy_text_private(const CommandContext&, std::string text) {
    return with_insertion([&](ti::Insertion& i) { return done_or_error(ti::copy_text_private(i, text)); });
}

CommandResult get_last_paste_app(const CommandContext&) {
    return with_insertion([](ti::Insertion& i) -> CommandResult {
        return optional_name(i.targets.last_paste_app.get());
    });
}

CommandResult get_previous_app(const CommandContext&) {
    return with_insertion([](ti::Insertion& i) -> CommandResult {
        return optional_name(i.targets.take_paste_app_name.get());
    });
}

CommandResult get_take_paste_app(const CommandContext&) {
    return with_insertion([](ti::Insertion& i) -> CommandResult {
        auto chosen = ti::choose_paste_target(ti::get_take_paste_target(i), i.targets.stop_front_app.get(),
                                              i.targets.previous_app.get(),
                                              i.flags.live_typed_count->load() != 0);
        return optional_name(chosen.app ? std::optional(chosen.app->name) : std::nullopt);
    });
}

CommandResult paste_text_to_app(const CommandContext&, std::string text) {
    return with_insertion([&](ti::Insertion& i) { return done_or_error(ti::paste_text_to_app(i, text)); });
}

CommandResult paste_to_previous_app(const CommandContext&, std::string text,
                                    std::optional<bool> from_take) {
    return with_insertion([&](ti::Insertion& i) {
        return done_or_error(ti::paste_to_previous_app(i, text, from_take.value_or(false)));
    });
}

CommandResult scratch_last_dictation(const CommandContext&) {
    return with_insertion([](ti::Insertion& i) -> CommandResult {
        auto outcome = ti::scratch_last_dictation(i);
        if (!outcome) return std::unexpected(outcome.error());
        CommandValue reply;
        reply["removed"] = *outcome == ti::UndoOutcome::Removed;
        reply["message"] = ti::undo_outcome_message(*outcome);
        return reply;
    });
}

CommandResult store_previous_app(const CommandContext&) {
    return with_insertion([](ti::Insertion& i) -> CommandResult {
        if (auto name = ti::current_paste_target(i)) {
            log::debug(ti::kLogTarget, "Stored previous app: {}", *name);
        } else {
            log::info(ti::kLogTarget, "store_previous_app: no app to paste into is known");
        }
        return CommandValue(nullptr);
    });
}

// `alreadyInApp` is accepted and not used: the back end keeps its own record of what live
// typing typed.
CommandResult system_paste_transcription(const CommandContext&, std::string text,
                                         std::optional<std::string> record_id,
                                         std::optional<std::string>, bool auto_paste,
                                         bool auto_copy) {
    return with_insertion([&](ti::Insertion& i) -> CommandResult {
        auto reply = ti::system_paste_transcription(
            i, {std::move(text), std::move(record_id), auto_paste, auto_copy});
        if (!reply) return std::unexpected(reply.error());
        return CommandValue(*reply);
    });
}

}  // namespace

std::vector<CommandEntry> text_insertion_commands() {
    return {
        command<>("clipboard_snapshot_restore", Async, {}, clipboard_snapshot_restore),
        command<>("clipboard_snapshot_save", Async, {}, clipboard_snapshot_save),
        command<Text>("copy_text_private", Async, {"text"}, copy_text_private),
        command<>("get_last_paste_app", Async, {}, get_last_paste_app),
        command<>("get_previous_app", Async, {}, get_previous_app),
        command<>("get_take_paste_app", Async, {}, get_take_paste_app),
        command<Text>("paste_text_to_app", Async, {"text"}, paste_text_to_app),
        command<Text, Flag>("paste_to_previous_app", Async, {"text", "fromTake"},
                            paste_to_previous_app),
        command<>("scratch_last_dictation", Async, {}, scratch_last_dictation),
        command<>("store_previous_app", Async, {}, store_previous_app),
        command<Text, OptionalText, OptionalText, bool, bool>(
            "system_paste_transcription", Async,
            {"text", "recordId", "alreadyInApp", "autoPaste", "autoCopy"},
            system_paste_transcription),
    };
}

}  // namespace mt::commands
