// Text insertion into other applications.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> text_insertion_commands() {
    return {
        command<>("clipboard_snapshot_restore", Async, {}, not_available),
        command<>("clipboard_snapshot_save", Async, {}, not_available),
        command<Text>("copy_text_private", Async, {"text"}, not_available),
        command<>("get_last_paste_app", Async, {}, not_available),
        command<>("get_previous_app", Async, {}, not_available),
        command<>("get_take_paste_app", Async, {}, not_available),
        command<Text>("paste_text_to_app", Async, {"text"}, not_available),
        command<Text, Flag>("paste_to_previous_app", Async, {"text", "fromTake"}, not_available),
        command<>("scratch_last_dictation", Async, {}, not_available),
        command<>("store_previous_app", Async, {}, not_available),
        command<Text, OptionalText, OptionalText, bool, bool>(
            "system_paste_transcription", Async,
            {"text", "recordId", "alreadyInApp", "autoPaste", "autoCopy"}, not_available),
    };
}

}  // namespace mt::commands
