// Audio file import and speaker labels.
#include "app/file_import_state.h"
#include "app/logging.h"
#include "commands/command_table.h"

namespace mt::commands {

namespace {

CommandResult cancel_file_import(const CommandContext&) {
    int running = app::kFileImportRunning;
    const bool accepted =
        app::file_import_state.compare_exchange_strong(running, app::kFileImportCancelRequested);
    log::info("marrowtindle_lib::commands::transcription",
              "File import: cancel requested, accepted={}", accepted);
    return accepted;
}

}  // namespace

std::vector<CommandEntry> file_import_commands() {
    return {
        command<>("cancel_file_import", Sync, {}, cancel_file_import),
        command<>("get_speaker_label_status", Async, {}, not_available),
        command<>("prepare_diarization_engine", Async, {}, not_available),
        command<std::string, Flag, Flag, Flag, Flag, Flag, std::optional<std::uint32_t>>(
            "transcribe_file", Async,
            {"filePath", "removeFillers", "autoPunctuate", "snippetExpansion", "speakerDiarization",
             "autoSave", "speakerCount"},
            not_available),
    };
}

}  // namespace mt::commands
