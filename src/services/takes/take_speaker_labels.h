#pragma once
// Speaker labels of a stopped take: the whole take goes to the speaker-label engine once, the
// main engine transcribes it along the speaker turns found, and when that fails the decoded
// text is mapped onto the turns. Labelling never loses the take: only a failed resampling and a
// missing main engine end it; every other problem keeps the plain text with a warning.

#include "services/takes/finishing_input.h"
#include "services/takes/speaker_label_helpers.h"
#include "services/takes/transcribe_take.h"

#include <expected>
#include <string>

namespace mt::services::takes {

// The labelling step of the finishing run; changes the take's text, segments and warning.
std::expected<void, std::string> label_take_speakers(const FinishingInput& input, TakeText& take,
                                                     SpeakerLabelHelpers& helpers);

// The decoded text mapped onto the turns, which are smoothed and judged first.
std::expected<SpeakerSegments, std::string> map_take_to_speaker_turns(SpeakerLabelHelpers& helpers,
                                                                      std::string_view text,
                                                                      std::uint64_t sample_count,
                                                                      const SpeakerTurnList& turns);

}  // namespace mt::services::takes
