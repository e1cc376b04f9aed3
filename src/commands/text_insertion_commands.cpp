// Text insertion into other applications.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> text_insertion_commands() {
    using K = CommandKind;
    using Text = std::string;
    using OptionalText = std::optional<Text>;
    using OptionalFlag = std::optional<bool>;
    return {
        command<>("clipboard_snapshot_restore", K::Async, {}, not_available),
        command<>("clipboard_snapshot_save", K::Async, {}, not_available),
        command<Text>("copy_text_private", K::Async, {"text"}, not_available),
        command<>("get_last_paste_app", K::Async, {}, not_available),
        command<>("get_previous_app", K::Async, {}, not_available),
        command<>("get_take_paste_app", K::Async, {}, not_available),
        command<Text>("paste_text_to_app", K::Async, {"text"}, not_available),
        command<Text, OptionalFlag>("paste_to_previous_app", K::Async, {"text", "fromTake"},
                                    not_available),
        command<>("scratch_last_dictation", K::Async, {}, not_available),
        command<>("store_previous_app", K::Async, {}, not_available),
        command<Text, OptionalText, OptionalText, bool, bool>(
            "system_paste_transcription", K::Async,
            {"text", "recordId", "alreadyInApp", "autoPaste", "autoCopy"}, not_available),
    };
}

}  // namespace mt::commands
