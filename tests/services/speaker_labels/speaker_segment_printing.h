#pragma once
// Comparison and readable failure output for speaker segments in the speaker-label tests.

#include "services/transcripts/transcription_result.h"

#include <ostream>

namespace mt::services {

inline bool operator==(const SpeakerSegment& a, const SpeakerSegment& b) {
    return a.speaker == b.speaker && a.text == b.text;
}
inline void PrintTo(const SpeakerSegment& s, std::ostream* os) { *os << s.speaker << ":\"" << s.text << '"'; }

}  // namespace mt::services
