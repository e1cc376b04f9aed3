/*
 * Writes a finished transcription as the JSON reply and builds the history record that goes with
 * it. The reply is appended member by member to one string, so the order of the statements is the
 * order of the keys.
 */
#include "services/transcripts/transcription_result.h"

#include "services/database/time_text.h"
#include "base/json_writer.h"

#include <chrono>
#include <utility>

namespace mt::services {

namespace {

void append_speaker_segments(std::string& out, const std::vector<SpeakerSegment>& segments) {
    base::append_json_array(out, segments, [](std::string& target, const SpeakerSegment& segment) {
        base::JsonObjectWriter(target)
            .integer("speaker", segment.speaker)
            .text("text", segment.text);
    });
}

}  // namespace

std::string transcription_result_json(const TranscriptionResult& result) {
    std::string out;
    {
        // No call closes the object, so the inner block ends the writer's life, and with it the
        // object, before `out` is returned.
        base::JsonObjectWriter writer(out);
        writer.text("id", result.id)
            .text("text", result.text)
            .integer("duration_ms", static_cast<std::int64_t>(result.duration_ms))
            .number("audio_length_secs", result.audio_length_secs)
            .text("created_at", result.created_at)
            .text("source", result.source);
        // The optional members are tested for presence, not for value: an empty string, an empty
        // list or a `false` that is set still gets its key.
        if (result.streamed_text) writer.text("streamed_text", *result.streamed_text);
        if (result.speaker_segments) {
            // The array is appended to the string that member() hands back, so it becomes the
            // value of the key just written.
            append_speaker_segments(writer.member("speaker_segments"), *result.speaker_segments);
        }
        if (result.speaker_label_warning) {
            writer.text("speaker_label_warning", *result.speaker_label_warning);
        }
        if (result.scratch_command) writer.boolean("scratch_command", *result.scratch_command);
        if (result.voice_command) writer.text("voice_command", *result.voice_command);
        if (result.spelled_words) writer.text_list("spelled_words", *result.spelled_words);
        if (result.save_warning) writer.text("save_warning", *result.save_warning);
    }
    return out;
}

TranscriptionRecord new_transcription_record(std::string id, std::string text, std::string source,
                                             std::int64_t duration_ms, double audio_length_secs) {
    // The clock is read once, so created_at and updated_at are the same text in a new record.
    std::string now = format_utc_time(std::chrono::system_clock::now());
    // Members not named here keep their defaults; the named ones must follow the order in which
    // the struct declares them.
    return TranscriptionRecord{
        .id = std::move(id),
        .text = std::move(text),
        .source = std::move(source),
        .duration_ms = duration_ms,
        .audio_length_secs = audio_length_secs,
        .created_at = now,
        .updated_at = now,
    };
}

}  // namespace mt::services
