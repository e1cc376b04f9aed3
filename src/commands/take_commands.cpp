// Dictation takes.
#include "app/runtime/app_handle.h"
#include "app/wiring/live_words_wiring.h"
#include "services/session/live_settings.h"
#include "app/wiring/take_wiring.h"
#include "commands/command_table.h"
#include "services/takes/take_cancel.h"
#include "services/takes/take_pause.h"
#include "services/takes/take_start.h"
#include "services/takes/take_stop.h"
#include "services/takes/untranscribed_recordings.h"
#include "services/takes/window_take_watch.h"

namespace mt::commands {

namespace {

namespace takes = services::takes;

CommandResult answer(const takes::Outcome& done) {
    if (!done) return std::unexpected(done.error());
    return nullptr;
}

// The setters' shared warm-up: once live typing is on, the streaming engine is made ready.
void prewarm_when_live_typing(const CommandContext& context) {
    if (services::live_typing_enabled()) {
        app::prewarm_streaming_engine(*context.app,
                                      services::current_language(*context.app->state));
    }
}

CommandResult set_live_typing_enabled(const CommandContext& context, bool enabled) {
    services::live_typing_setting.store(enabled);
    prewarm_when_live_typing(context);
    return nullptr;
}

CommandResult set_live_preview_enabled(const CommandContext& context, bool enabled) {
    services::live_preview_setting.store(enabled);
    prewarm_when_live_typing(context);
    return nullptr;
}

CommandResult set_practice_box_open(const CommandContext& context, bool open) {
    context.app->state->practice_box_open->store(open);
    return nullptr;
}

CommandResult start_recording(const CommandContext& context, Flag system_recording, Flag auto_punctuate,
                              Flag remove_fillers, Flag snippet_expansion) {
    app::AppHandle& app = *context.app;
    const auto& links = app::running_take_links(app);
    const bool system = system_recording.value_or(false);
    auto started = takes::start_recording(links, {.system_recording = system,
                                                  .auto_punctuate = auto_punctuate.value_or(true),
                                                  .remove_fillers = remove_fillers.value_or(false),
                                                  .snippet_expansion = snippet_expansion.value_or(true)});
    // The window's own take lives as long as its page does.
    if (started && !system) {
        takes::watch_window_take_page(links, [&app] { return app.pages && app.pages->page_connected("main"); });
    }
    return answer(started);
}

// What a page that starts while a take runs needs to show it: whether one records, whether the
// hot key (system) or a window started it, and whether it is paused.
CommandResult get_take_state(const CommandContext& context) {
    const auto& state = *context.app->state;
    CommandValue answer;
    answer["recording"] = state.is_recording->get();
    answer["system"] = state.system_recording->load();
    answer["paused"] = state.take_paused->load();
    return answer;
}

CommandResult stop_recording_and_transcribe(const CommandContext& context, Flag remove_fillers,
                                            Flag auto_punctuate, Flag snippet_expansion,
                                            Flag speaker_diarization, Flag auto_save,
                                            std::optional<std::uint32_t> speaker_count) {
    auto result = takes::stop_recording_and_transcribe(
        app::running_take_links(*context.app),
        {remove_fillers, auto_punctuate, snippet_expansion, speaker_diarization, auto_save, speaker_count});
    if (!result) return std::unexpected(result.error());
    return CommandValue::parse(services::transcription_result_json(*result));
}

CommandResult pause_recording(const CommandContext& context) {
    return answer(takes::pause_take(app::running_take_links(*context.app), std::nullopt));
}

CommandResult resume_recording(const CommandContext& context) {
    return answer(takes::resume_take(app::running_take_links(*context.app)));
}

CommandResult cancel_transcription(const CommandContext& context) {
    takes::cancel_transcription(app::running_take_links(*context.app));
    return nullptr;
}

CommandResult reveal_untranscribed_takes(const CommandContext& context) {
    return answer(takes::reveal_untranscribed_takes(app::running_take_links(*context.app)));
}

}  // namespace

std::vector<CommandEntry> take_commands() {
    return {
        command<>("cancel_transcription", Async, {}, cancel_transcription),
        blocking(command<>("pause_recording", Async, {}, pause_recording)),
        blocking(command<>("resume_recording", Async, {}, resume_recording)),
        command<>("get_take_state", Sync, {}, get_take_state),
        command<>("reveal_untranscribed_takes", Async, {}, reveal_untranscribed_takes),
        command<bool>("set_live_preview_enabled", Sync, {"enabled"}, set_live_preview_enabled),
        command<bool>("set_live_typing_enabled", Sync, {"enabled"}, set_live_typing_enabled),
        command<bool>("set_practice_box_open", Sync, {"open"}, set_practice_box_open),
        blocking(command<Flag, Flag, Flag, Flag>(
            "start_recording", Async,
            {"systemRecording", "autoPunctuate", "removeFillers", "snippetExpansion"},
            start_recording)),
        blocking(command<Flag, Flag, Flag, Flag, Flag, std::optional<std::uint32_t>>(
            "stop_recording_and_transcribe", Async,
            {"removeFillers", "autoPunctuate", "snippetExpansion", "speakerDiarization", "autoSave",
             "speakerCount"},
            stop_recording_and_transcribe)),
    };
}

}  // namespace mt::commands
