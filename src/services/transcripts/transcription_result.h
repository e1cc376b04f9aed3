#pragma once
// The answer the pages receive when speech has been turned into text: the reply of a finished
// dictation take and of an audio-file import. The writer below is the one place that fixes its
// key names and order; absent optional members are left out, never written as null.

#include "services/database/stored_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mt::services {

// One speaker-labelled stretch of a transcript.
struct SpeakerSegment {
    std::string text;
    std::uint32_t speaker = 0;
};

struct TranscriptionResult {
    std::string id;  // lower-case version-4 UUID; the history record's id when one is saved
    std::string text;
    std::uint64_t duration_ms = 0;  // processing time
    double audio_length_secs = 0.0;
    std::string created_at;  // RFC 3339, UTC
    std::string source;      // "system_hotkey", "microphone" or "file:<name>"
    std::optional<std::string> streamed_text;
    std::optional<std::vector<SpeakerSegment>> speaker_segments;
    std::optional<std::string> speaker_label_warning;
    std::optional<bool> scratch_command;
    std::optional<std::string> voice_command;
    std::optional<std::vector<std::string>> spelled_words;
    // Set when the dictation could not be saved to history (after "spelled_words").
    std::optional<std::string> save_warning;
};

// The compact JSON object, keys in their fixed order.
std::string transcription_result_json(const TranscriptionResult& result);

// The history record a take or an import saves: created_at and updated_at both now, not a
// favourite, no tags, no target application.
TranscriptionRecord new_transcription_record(std::string id, std::string text, std::string source,
                                             std::int64_t duration_ms, double audio_length_secs);

}  // namespace mt::services
