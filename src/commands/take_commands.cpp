// Dictation takes.
#include "app/app_handle.h"
#include "app/call_points.h"
#include "app/live_settings.h"
#include "commands/command_table.h"

namespace mt::commands {

namespace {

CommandResult set_live_typing_enabled(const CommandContext& context, bool enabled) {
    app::live_typing_setting.store(enabled);
    if (app::live_typing_enabled()) {
        app::prewarm_streaming_engine(*context.app, app::current_language(*context.app->state));
    }
    return nullptr;
}

}  // namespace

std::vector<CommandEntry> take_commands() {
    return {
        command<>("cancel_transcription", Async, {}, not_available),
        command<>("pause_recording", Async, {}, not_available),
        command<>("resume_recording", Async, {}, not_available),
        command<>("reveal_untranscribed_takes", Async, {}, not_available),
        command<bool>("set_live_preview_enabled", Sync, {"enabled"}, not_available),
        command<bool>("set_live_typing_enabled", Sync, {"enabled"}, set_live_typing_enabled),
        command<bool>("set_practice_box_open", Sync, {"open"}, not_available),
        command<Flag, Flag, Flag, Flag>(
            "start_recording", Async,
            {"systemRecording", "autoPunctuate", "removeFillers", "snippetExpansion"},
            not_available),
        command<Flag, Flag, Flag, Flag, Flag, std::optional<std::uint32_t>>(
            "stop_recording_and_transcribe", Async,
            {"removeFillers", "autoPunctuate", "snippetExpansion", "speakerDiarization", "autoSave",
             "speakerCount"},
            not_available),
    };
}

}  // namespace mt::commands
