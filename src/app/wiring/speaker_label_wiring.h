#pragma once
// Speaker labels over the running program: their preparation with the program's downloads,
// the worker executable beside the program, and the WAV folder of the start-up; the status and
// readiness the commands, the import and the takes ask for.

#include "app/runtime/app_handle.h"
#include "services/speaker_labels/speaker_label_preparation.h"
#include "services/takes/speaker_label_helpers.h"

#include <memory>

namespace mt::app {

inline constexpr std::string_view kDiarizationWorkerName = "marrowtindle-diarization-worker";

// What a preparation needs; the download services it points into are kept in `owner`.
struct ProgramSpeakerLabelPreparation {
    std::shared_ptr<services::DownloadServices> owner;
    services::SpeakerLabelPreparation preparation;
};
ProgramSpeakerLabelPreparation program_speaker_label_preparation(AppHandle& app);

// Ready when the speaker-label engine is loaded or a package is installed.
bool speaker_labels_ready(AppHandle& app);
// Loads the engine (downloading the package first when none is installed), or answers the
// sentence the user reads.
std::expected<void, std::string> prepare_diarization_engine(AppHandle& app);

// The take's speaker-label helpers over the speaker-label service.
std::unique_ptr<services::takes::SpeakerLabelHelpers> program_speaker_label_helpers();

}  // namespace mt::app
