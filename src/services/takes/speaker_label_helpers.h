#pragma once
// The speaker-label helpers a take's labelling uses, behind one interface: the diarization of
// the whole take, the judgement and statistics of its speaker turns, the transcription along
// the turns and the mapping of a finished transcript onto them.

#include "services/engines/speech_engine.h"
#include "services/speaker_labels/speaker_mapping.h"
#include "services/speaker_labels/speaker_turns.h"
#include "services/transcripts/transcription_result.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::takes {

// The turns and their statistics are the speaker-label service's own types.
using SpeakerTurnList = std::vector<PyannoteTurn>;
using Refusal = SpeakerRefusal;  // a refusal's reason; none is acceptance

class SpeakerLabelHelpers {
  public:
    virtual ~SpeakerLabelHelpers() = default;

    // The engine's speaker count set, then its turns over the 16 kHz samples.
    virtual EngineResult<SpeakerTurnList> diarize(SpeechEngine& engine, std::optional<std::uint32_t> speaker_count,
                                               Samples samples) = 0;
    virtual bool has_multiple_speakers(const SpeakerTurnList& turns) = 0;
    virtual SpeakerTurnList smooth_speaker_turns(std::uint64_t sample_count, const SpeakerTurnList& turns) = 0;
    virtual Refusal assess_speaker_confidence(std::uint64_t sample_count, const SpeakerTurnList& turns) = 0;
    virtual SpeakerTurnStats speaker_turn_stats(std::uint64_t sample_count, const SpeakerTurnList& turns) = 0;
    virtual Refusal check_speaker_separation(const SpeakerTurnList& turns) = 0;
    virtual EngineResult<std::vector<TimedSegment>> transcribe_speaker_segments_fallback(SpeechEngine& engine,
                                                                                        Samples samples) = 0;
    virtual std::expected<SpeakerSegments, std::string> transcribe_speaker_turns(
        SpeechEngine& engine, Samples samples, const SpeakerTurnList& turns, bool long_recording,
        const EngineResult<std::vector<TimedSegment>>& timed) = 0;
    virtual std::expected<SpeakerSegments, std::string> map_transcript_to_speaker_turns(
        std::string_view text, std::uint64_t sample_count, const SpeakerTurnList& turns) = 0;
    virtual std::string join_segment_texts(const SpeakerSegments& segments) = 0;
    virtual std::string speaker_label_warning_text() = 0;
};

}  // namespace mt::services::takes
