// Audio file import and speaker labels.
#include "app/wiring/speaker_label_wiring.h"
#include "services/session/file_import_state.h"
#include "app/wiring/file_import_wiring.h"
#include "base/logging.h"
#include "commands/command_table.h"
#include "services/speaker_labels/speaker_label_preparation.h"

namespace mt::commands {

namespace {

CommandResult cancel_file_import(const CommandContext&) {
    int running = services::kFileImportRunning;
    const bool accepted = services::file_import_state.compare_exchange_strong(
        running, services::kFileImportCancelRequested);
    log::info("marrowtindle_lib::commands::transcription",
              "File import: cancel requested, accepted={}", accepted);
    return accepted;
}

CommandResult transcribe_file(const CommandContext& context, std::string file_path, Flag remove_fillers,
                              Flag auto_punctuate, Flag snippet_expansion, Flag speaker_diarization, Flag auto_save,
                              std::optional<std::uint32_t> speaker_count) {
    auto result = app::transcribe_file(*context.app, {
                                                         .file_path = std::move(file_path),
                                                         .remove_fillers = remove_fillers.value_or(false),
                                                         .auto_punctuate = auto_punctuate.value_or(true),
                                                         .snippet_expansion = snippet_expansion.value_or(true),
                                                         .speaker_diarization = speaker_diarization.value_or(false),
                                                         .auto_save = auto_save.value_or(true),
                                                         .speaker_count = speaker_count,
                                                     });
    if (!result) return std::unexpected(result.error());
    return CommandValue::parse(services::transcription_result_json(*result));
}

CommandResult get_speaker_label_status(const CommandContext& context) {
    app::AppHandle& app = *context.app;
    return services::speaker_label_status(*app.state->speaker_label_engine, [&app] { return app.app_data_dir(); });
}

CommandResult prepare_diarization_engine(const CommandContext& context) {
    auto prepared = app::prepare_diarization_engine(*context.app);
    if (!prepared) return std::unexpected(prepared.error());
    return nullptr;
}

}  // namespace

std::vector<CommandEntry> file_import_commands() {
    return {
        command<>("cancel_file_import", Sync, {}, cancel_file_import),
        command<>("get_speaker_label_status", Async, {}, get_speaker_label_status),
        // Downloads and unpacks the package when no edition has one: a blocking job.
        blocking(command<>("prepare_diarization_engine", Async, {}, prepare_diarization_engine)),
        // Holds the one-import lock and runs the import on its own thread: a blocking job.
        blocking(command<std::string, Flag, Flag, Flag, Flag, Flag, std::optional<std::uint32_t>>(
            "transcribe_file", Async,
            {"filePath", "removeFillers", "autoPunctuate", "snippetExpansion", "speakerDiarization",
             "autoSave", "speakerCount"},
            transcribe_file)),
    };
}

}  // namespace mt::commands
