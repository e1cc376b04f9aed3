#pragma once
// The audio-file import as the command runs it over the running program: the one-import lock,
// the import state, the engine and the edition's dictionary made ready, the speaker-label
// decision, then the import's body on the calling blocking worker.

#include "app/runtime/app_handle.h"
#include "services/transcripts/transcription_result.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace mt::app {

struct FileImportArguments {
    std::string file_path;
    bool remove_fillers = false;
    bool auto_punctuate = true;
    bool snippet_expansion = true;
    bool speaker_diarization = false;
    bool auto_save = true;
    std::optional<std::uint32_t> speaker_count;
};

// Waits for any running import first; the result or the sentence the page shows.
std::expected<services::TranscriptionResult, std::string> transcribe_file(AppHandle& app,
                                                                          const FileImportArguments& arguments);

}  // namespace mt::app
