// Audio capture and hands-free listening.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> audio_commands() {
    using K = CommandKind;
    using Text = std::string;
    return {
        command<>("check_audio_available", K::Async, {}, not_available),
        command<>("get_audio_input_status", K::Async, {}, not_available),
        command<>("get_default_audio_device", K::Async, {}, not_available),
        command<std::optional<Text>>("get_wake_word_status", K::Sync, {"deviceName"}, not_available),
        command<>("list_audio_devices", K::Async, {}, not_available),
        command<Text>("set_audio_device", K::Async, {"deviceName"}, not_available),
        command<Text>("set_recording_cue", K::Sync, {"cue"}, not_available),
        command<bool, std::optional<Text>>("set_wake_word_enabled", K::Async,
                                           {"enabled", "deviceName"}, not_available),
    };
}

}  // namespace mt::commands
