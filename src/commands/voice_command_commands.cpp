// Voice commands and Dragon command import.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> voice_command_commands() {
    return {
        command<Texts>("add_spelled_words_to_dictionary", Async, {"words"}, not_available),
        command<Text>("delete_voice_command", Async, {"id"}, not_available),
        command<Text, std::vector<std::uint64_t>>("dragon_import_apply", Async, {"token", "ids"},
                                                  not_available),
        command<>("dragon_import_cancel", Sync, {}, not_available),
        command<Text>("dragon_import_preview", Async, {"path"}, not_available),
        command<Texts, Texts>("dragon_import_undo", Async, {"snippetIds", "commandIds"},
                              not_available),
        command<std::vector<JsonObject>>("import_voice_commands", Async, {"commands"},
                                         not_available),
        command<>("list_voice_commands", Async, {}, not_available),
        command<Text, bool>("run_voice_command", Async, {"id", "autoPaste"}, not_available),
        command<JsonObject>("save_voice_command", Async, {"command"}, not_available),
        command<>("voice_command_keys", Sync, {}, not_available),
    };
}

}  // namespace mt::commands
