// Voice commands and Dragon command import.
#include "app/wiring/expander_wiring.h"
#include "app/wiring/text_insertion_wiring.h"
#include "commands/body_reply.h"
#include "commands/command_table.h"
#include "commands/database_bodies.h"
#include "services/database/record_json.h"
#include "services/dragon_commands/dragon_commands_file.h"
#include "services/dragon_commands/dragon_review.h"
#include "services/voice_commands/spelled_word_terms.h"
#include "services/voice_commands/voice_command_json.h"
#include "services/voice_commands/voice_command_keys.h"
#include "services/voice_commands/voice_command_library.h"
#include "services/voice_commands/voice_command_run.h"

#include <fmt/format.h>

namespace mt::commands {
namespace {

using services::VoiceCommand;

template <class Value, class ToValue>
CommandResult reply(std::expected<Value, std::string> answer, ToValue&& to_value) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    return to_value(*answer);
}

std::expected<VoiceCommand, std::string> read_command_argument(const nlohmann::json& value,
                                                               std::string_view key,
                                                               std::string_view command) {
    auto read = services::read_voice_command(value);
    if (!read) {
        return std::unexpected(
            fmt::format("invalid args `{}` for command `{}`: {}", key, command, read.error()));
    }
    return read;
}

CommandResult voice_command_keys(const CommandContext&) {
    CommandValue rows = CommandValue::array();
    for (const auto& key : services::kVoiceCommandKeys) {
        rows.push_back({{"id", key.id}, {"label", key.label}});
    }
    return rows;
}

CommandResult list_voice_commands(const CommandContext& context) {
    return reply(services::list_voice_commands(reading_database_of(context)),
                 written_reply(services::serialize_voice_commands));
}

CommandResult save_voice_command(const CommandContext& context, const JsonObject& record) {
    auto command = read_command_argument(record.value, "command", "save_voice_command");
    if (!command) return std::unexpected(command.error());
    return reply(services::save_voice_command(database_of(context), *command),
                 written_reply(services::serialize_voice_command));
}

CommandResult delete_voice_command(const CommandContext& context, const Text& id) {
    return reply(services::delete_voice_command(database_of(context), id),
                 [](bool deleted) -> CommandResult { return deleted; });
}

CommandResult import_voice_commands(const CommandContext& context, const Records& records) {
    std::vector<VoiceCommand> commands;
    commands.reserve(records.size());
    for (const JsonObject& record : records) {
        auto command = read_command_argument(record.value, "commands", "import_voice_commands");
        if (!command) return std::unexpected(command.error());
        commands.push_back(std::move(*command));
    }
    return reply(services::import_voice_commands(database_of(context), commands),
                 [](const services::VoiceCommandImportResult& result) -> CommandResult {
                     return CommandValue{{"added", result.added}, {"skipped", result.skipped}};
                 });
}

CommandResult add_spelled_words_to_dictionary(const CommandContext& context, const Texts& words) {
    return reply(services::add_spelled_words_to_dictionary(database_of(context), words),
                 written_reply(services::serialize_dictionary_terms));
}

CommandResult run_voice_command(const CommandContext& context, const Text& id, bool auto_paste) {
    // Before the desktop exists there is nothing to run a command in.
    auto* insertion = app::program_insertion();
    if (!insertion) return std::unexpected(std::string(kFeatureNotAvailable));
    return reply(services::run_voice_command(*insertion, database_of(context), id, auto_paste),
                 [](const services::VoiceCommandRunResult& result) -> CommandResult {
                     return CommandValue{{"ran", result.ran}, {"message", result.message}};
                 });
}

namespace dragon = services::dragon;

CommandResult dragon_import_preview(const CommandContext& context, const Text& path) {
    return reply(dragon::dragon_import_preview(dragon::program_dragon_review(), database_of(context), path,
                                               dragon::read_dragon_commands_file),
                 [](const dragon::DragonImportPreview& preview) -> CommandResult {
                     return dragon::dragon_preview_json(preview);
                 });
}

CommandResult dragon_import_cancel(const CommandContext&) {
    dragon::dragon_import_cancel(dragon::program_dragon_review());
    return CommandValue(nullptr);
}

CommandResult dragon_import_apply(const CommandContext& context, const Text& token,
                                  const std::vector<std::uint64_t>& ids) {
    return reply(dragon::dragon_import_apply(dragon::program_dragon_review(), database_of(context), token, ids,
                                             app::program_global_expander()),
                 [](const dragon::DragonApplyResult& result) -> CommandResult {
                     return dragon::dragon_apply_json(result);
                 });
}

CommandResult dragon_import_undo(const CommandContext& context, const Texts& snippet_ids,
                                 const Texts& command_ids) {
    return reply(dragon::dragon_import_undo(database_of(context), snippet_ids, command_ids,
                                            app::program_global_expander()),
                 [](const dragon::DragonUndoResult& result) -> CommandResult {
                     return CommandValue{{"removed_shortcuts", result.removed_shortcuts},
                                         {"removed_commands", result.removed_commands}};
                 });
}

}  // namespace

std::vector<CommandEntry> voice_command_commands() {
    return {
        command<Texts>("add_spelled_words_to_dictionary", Async, {"words"},
                       add_spelled_words_to_dictionary),
        command<Text>("delete_voice_command", Async, {"id"}, delete_voice_command),
        command<Text, std::vector<std::uint64_t>>("dragon_import_apply", Async, {"token", "ids"},
                                                  dragon_import_apply),
        command<>("dragon_import_cancel", Sync, {}, dragon_import_cancel),
        command<Text>("dragon_import_preview", Async, {"path"}, dragon_import_preview),
        command<Texts, Texts>("dragon_import_undo", Async, {"snippetIds", "commandIds"},
                              dragon_import_undo),
        command<Records>("import_voice_commands", Async, {"commands"}, import_voice_commands),
        command<>("list_voice_commands", Async, {}, list_voice_commands),
        command<Text, bool>("run_voice_command", Async, {"id", "autoPaste"}, run_voice_command),
        command<JsonObject>("save_voice_command", Async, {"command"}, save_voice_command),
        command<>("voice_command_keys", Sync, {}, voice_command_keys),
    };
}

}  // namespace mt::commands
