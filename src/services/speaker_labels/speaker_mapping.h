#pragma once
// Joining recognised text and diarization turns into speaker segments: the unit splitter, the
// segment list's append and merge, the speaker of a time span, and the two mappings (timed
// segments by time; a whole transcript spread over the recording, else over speech time).

#include "services/speaker_labels/speaker_turns.h"
#include "services/transcripts/transcription_result.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

using SpeakerSegments = std::vector<SpeakerSegment>;

// Sentences, clauses (a comma closes one of 16 words or more) and pieces of at most 16 words.
std::vector<std::string> split_transcript_units(std::string_view text);
// The unit cut into pieces of 16 words joined by single spaces, or the unit itself.
std::vector<std::string> split_long_unit(std::string_view unit);
// Appends the trimmed text to the last segment when it has this speaker, else a new segment.
void append_speaker_text(SpeakerSegments& segments, std::uint32_t speaker, std::string_view text);
// Trims every text, drops blank segments and joins neighbours of one speaker.
void merge_adjacent_speaker_segments(SpeakerSegments& segments);
bool segments_have_multiple_speakers(const SpeakerSegments& segments);
// The speaker of the turn overlapping the span most, else containing or nearest its midpoint.
std::optional<std::uint32_t> speaker_for_span(SpeakerTurns turns, std::int64_t start_ms, std::int64_t end_ms);
std::expected<SpeakerSegments, std::string> map_timed_segments_to_turns(std::span<const TimedSegment> segments,
                                                                         SpeakerTurns turns);
std::expected<SpeakerSegments, std::string> map_transcript_to_speaker_turns(std::string_view text,
                                                                             std::uint64_t sample_count,
                                                                             SpeakerTurns turns);

}  // namespace mt::services
