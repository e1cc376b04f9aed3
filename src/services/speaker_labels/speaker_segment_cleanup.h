#pragma once
// The clean-up of a speaker-labelled transcript, segment by segment so that no stage joins
// text of two speakers, and its rendering under "Speaker {}:" headings.

#include "services/cleanup/pipeline.h"
#include "services/speaker_labels/speaker_mapping.h"

#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

// Runs the segment stages over every segment in place, then merges neighbours of one speaker.
// A take's final pass first gives spelled letters cut off by a speaker change back to the
// speaker who said "spell". Never fails.
void stop_recording_and_transcribe_segments(SpeakerSegments& segments, const cleanup::CleanupServices& services,
                                            std::optional<std::string_view> edition,
                                            const cleanup::PostprocessOptions& options, bool final_pass);
// The segments cleaned as above and rendered under their headings: the text of a labelled take
// or file import.
std::string clean_speaker_transcript(SpeakerSegments& segments, const cleanup::CleanupServices& services,
                                     std::optional<std::string_view> edition,
                                     const cleanup::PostprocessOptions& options, bool final_pass);
// Moves spelled letters across a speaker border back to the segment that asked to spell.
void repair_spelling_across_segments(SpeakerSegments& segments);
// The segment's end: a closing ",", ";" or ":" becomes ".", a letter or digit gets one.
std::string end_speaker_segment(std::string_view text);
// "Speaker {}:\n" and the trimmed text per non-blank segment, a blank line between them.
std::string format_speaker_transcript(const SpeakerSegments& segments);

}  // namespace mt::services
