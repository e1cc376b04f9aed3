// Audio capture and hands-free listening.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> audio_commands() {
    return {
        command<>("check_audio_available", Async, {}, not_available),
        command<>("get_audio_input_status", Async, {}, not_available),
        command<>("get_default_audio_device", Async, {}, not_available),
        command<std::optional<Text>>("get_wake_word_status", Sync, {"deviceName"}, not_available),
        command<>("list_audio_devices", Async, {}, not_available),
        command<Text>("set_audio_device", Async, {"deviceName"}, not_available),
        command<Text>("set_recording_cue", Sync, {"cue"}, not_available),
        command<bool, std::optional<Text>>("set_wake_word_enabled", Async,
                                           {"enabled", "deviceName"}, not_available),
    };
}

}  // namespace mt::commands
