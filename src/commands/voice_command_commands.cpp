// Voice commands and Dragon command import.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> voice_command_commands() {
    using K = CommandKind;
    using Text = std::string;
    using Texts = std::vector<Text>;
    return {
        command<Texts>("add_spelled_words_to_dictionary", K::Async, {"words"}, not_available),
        command<Text>("delete_voice_command", K::Async, {"id"}, not_available),
        command<Text, std::vector<std::uint64_t>>("dragon_import_apply", K::Async, {"token", "ids"},
                                                  not_available),
        command<>("dragon_import_cancel", K::Sync, {}, not_available),
        command<Text>("dragon_import_preview", K::Async, {"path"}, not_available),
        command<Texts, Texts>("dragon_import_undo", K::Async, {"snippetIds", "commandIds"},
                              not_available),
        command<std::vector<JsonObject>>("import_voice_commands", K::Async, {"commands"},
                                         not_available),
        command<>("list_voice_commands", K::Async, {}, not_available),
        command<Text, bool>("run_voice_command", K::Async, {"id", "autoPaste"}, not_available),
        command<JsonObject>("save_voice_command", K::Async, {"command"}, not_available),
        command<>("voice_command_keys", K::Sync, {}, not_available),
    };
}

}  // namespace mt::commands
