#pragma once
// Judging the diarization's speaker turns before they label a transcript: the statistics, the
// smoothing of long recordings across clear pauses, the confidence checks and the warning the
// result carries when labels could not be added. Pure functions over 16 kHz sample counts and
// turn lists; they log and nothing else.

#include "services/engines/speech_engine.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mt::services {

// A speaker turn of the diarization worker, in milliseconds from the start of the recording.
using PyannoteTurn = SpeakerTurn;
using SpeakerTurns = std::span<const PyannoteTurn>;

// Recordings longer than this many samples (90 s at 16 kHz) count as long.
inline constexpr std::uint64_t kLongRecordingSamples = 1'440'000;

struct SpeakerTurnStats {
    std::uint64_t duration_ms = 0;
    std::uint64_t speaker_count = 0;
    std::uint64_t turn_count = 0;
    std::uint64_t change_count = 0;
    std::uint64_t minority_ms = 0;
    std::uint64_t minority_turns = 0;
    std::uint64_t minority_share_pct = 0;
    bool operator==(const SpeakerTurnStats&) const = default;
};

// A refusal text, or none for acceptance.
using SpeakerRefusal = std::optional<std::string>;

// Milliseconds of a 16 kHz sample count.
constexpr std::uint64_t samples_to_ms(std::uint64_t samples) { return samples * 1000 / 16000; }
// A turn's length, 0 when it ends before it starts.
std::uint64_t turn_duration_ms(const PyannoteTurn& turn);

// True once two different speaker numbers are seen.
bool has_multiple_speakers(SpeakerTurns turns);
SpeakerTurnStats speaker_turn_stats(std::uint64_t sample_count, SpeakerTurns turns);
// The turns of a long recording with many clear pauses merged into one turn per block, when
// that keeps the evidence of two speakers; otherwise a copy of the input.
std::vector<PyannoteTurn> smooth_speaker_turns(std::uint64_t sample_count, SpeakerTurns turns);
SpeakerRefusal assess_speaker_confidence(std::uint64_t sample_count, SpeakerTurns turns);
SpeakerRefusal check_speaker_separation(SpeakerTurns turns);
// "Speaker labels could not be added for this recording. Your transcript is still available."
std::string speaker_label_warning_text();
// Whether lower-confidence turns may still label a long recording (the callers' rule after a
// refusal of assess_speaker_confidence).
bool long_recording_may_continue(const SpeakerTurnStats& stats);

}  // namespace mt::services
