#include "services/file_import/import_speaker_labels.h"

#include "app/logging.h"
#include "services/text/unicode.h"

namespace mt::services::file_import {
namespace {

constexpr std::string_view kTarget = "marrowtindle_lib::commands::transcription";

}  // namespace

SpeakerLabelSetup decide_speaker_labels(bool requested, ImportSpeakerLabels* labels) {
    SpeakerLabelSetup setup{.diarize = requested, .labels_requested = requested, .warning = std::nullopt};
    if (!setup.diarize) return setup;
    if (labels == nullptr || !labels->ready()) {
        log::info(kTarget, "Speaker labels requested but not set up; keeping the take without labels");
        setup.warning = std::string(kSpeakerLabelsNotSetUp);
        setup.diarize = false;
        return setup;
    }
    auto prepared = labels->prepare();
    if (!prepared) {
        log::warn(kTarget, "Speaker label setup failed, importing without labels: {}", prepared.error());
        const std::string_view trimmed = text::trim_white_space(prepared.error());
        setup.warning = trimmed.empty() ? std::string(kSpeakerLabelsNotAdded)
                                        : std::string(trimmed) + std::string(kSetupFailureSuffix);
        setup.diarize = false;
    }
    return setup;
}

}  // namespace mt::services::file_import
