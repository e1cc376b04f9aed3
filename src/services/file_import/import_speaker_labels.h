#pragma once
// The speaker-label road of an audio-file import, as the import calls it: whether labels can be
// had, their preparation, the branch that runs on the 16 kHz samples, the mapping of the plain
// transcript onto the turns the branch kept, and the clean-up and rendering of the segments.

#include "base/guarded.h"
#include "services/cleanup/pipeline.h"
#include "services/engines/event_emitter.h"
#include "services/engines/speech_engine.h"
#include "services/transcripts/transcription_result.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mt::services::file_import {

// Labels refused after the set-up.
inline constexpr std::string_view kSpeakerLabelsNotAdded =
    "Speaker labels could not be added for this recording. Your transcript is still available.";
inline constexpr std::string_view kSpeakerLabelsNotSetUp =
    "Speaker labels are not set up yet. Your transcript will come without labels.";
inline constexpr std::string_view kSetupFailureSuffix = "; Your transcript is still available without speaker labels.";

// How the branch ended: segments with their text (the plain transcription is skipped), turns
// kept for mapping after the plain transcription, or neither; a warning may be set either way.
struct SpeakerLabelBranch {
    std::vector<SpeakerSegment> segments;
    std::string text;
    std::optional<std::vector<SpeakerTurn>> kept_turns;
    std::optional<std::string> warning;
};

struct SegmentCleanup {
    std::optional<std::string> edition;
    cleanup::PostprocessOptions options;
};

class ImportSpeakerLabels {
  public:
    virtual ~ImportSpeakerLabels() = default;
    // Their engine is loaded or their package installed.
    virtual bool ready() = 0;
    // Loads the engine; the error text on failure.
    virtual std::expected<void, std::string> prepare() = 0;
    virtual SpeakerLabelBranch run_branch(std::span<const float> samples, std::optional<std::uint32_t> speaker_count,
                                          const EventEmitter& emit) = 0;
    virtual std::expected<std::vector<SpeakerSegment>, std::string> map_transcript(
        std::string_view text, std::size_t sample_count, const std::vector<SpeakerTurn>& turns) = 0;
    // Cleans each segment in place and answers the rendered labelled paragraphs.
    virtual std::string finish_segments(std::vector<SpeakerSegment>& segments, const SegmentCleanup& cleanup) = 0;
};

struct SpeakerLabelSetup {
    bool diarize = false;
    bool labels_requested = false;
    std::optional<std::string> warning;
};

using EngineCell = base::Guarded<std::shared_ptr<SpeechEngine>>;

// The branch of the body: the diarization and a timestamped transcription side by side on two
// threads, the turns judged, then speaker segments from the main engine, or the turns kept for
// mapping the plain transcript, or no labels with the warning.
SpeakerLabelBranch run_speaker_label_branch(std::span<const float> samples, std::optional<std::uint32_t> speaker_count,
                                            const EventEmitter& emit, EngineCell& speaker_label_engine,
                                            EngineCell& main_engine);

// The command's decision before the body runs: whether the branch runs, and the warning when
// labels were asked for and cannot be had.
SpeakerLabelSetup decide_speaker_labels(bool requested, ImportSpeakerLabels* labels);

}  // namespace mt::services::file_import
