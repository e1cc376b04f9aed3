#include "services/transcripts/transcription_result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mt::services {
namespace {

TranscriptionResult base_result() {
    return TranscriptionResult{
        .id = "0b7d4c7e-3f0a-4b8e-9a51-1c2d3e4f5a6b",
        .text = "Hello there.",
        .duration_ms = 412,
        .audio_length_secs = 90.0,
        .created_at = "2026-12-15T10:00:00Z",
        .source = "microphone",
    };
}

TEST(TranscriptionResultJson, PlainResultHasExactlyTheSixFixedKeys) {
    EXPECT_EQ(transcription_result_json(base_result()),
              R"({"id":"0b7d4c7e-3f0a-4b8e-9a51-1c2d3e4f5a6b","text":"Hello there.",)"
              R"("duration_ms":412,"audio_length_secs":90.0,"created_at":"2026-12-15T10:00:00Z",)"
              R"("source":"microphone"})");
}

TEST(TranscriptionResultJson, OptionalMembersFollowInTheirFixedOrder) {
    TranscriptionResult result = base_result();
    result.audio_length_secs = std::numeric_limits<double>::quiet_NaN();
    result.save_warning = "not saved";
    result.spelled_words = std::vector<std::string>{"Kowalczyk"};
    result.speaker_segments = std::vector<SpeakerSegment>{{"Hi.", 1}, {"Hello.", 2}};
    result.speaker_label_warning = "late";
    result.streamed_text = "Hello";
    EXPECT_EQ(transcription_result_json(result),
              R"({"id":"0b7d4c7e-3f0a-4b8e-9a51-1c2d3e4f5a6b","text":"Hello there.",)"
              R"("duration_ms":412,"audio_length_secs":null,"created_at":"2026-12-15T10:00:00Z",)"
              R"("source":"microphone","streamed_text":"Hello",)"
              R"("speaker_segments":[{"speaker":1,"text":"Hi."},{"speaker":2,"text":"Hello."}],)"
              R"("speaker_label_warning":"late","spelled_words":["Kowalczyk"],)"
              R"("save_warning":"not saved"})");
}

TEST(TranscriptionResultJson, ScratchCommandAndEmptySegmentList) {
    TranscriptionResult result = base_result();
    result.text.clear();
    result.duration_ms = 0;
    result.scratch_command = true;
    result.speaker_segments = std::vector<SpeakerSegment>{};
    result.voice_command = "c1";
    const std::string json = transcription_result_json(result);
    EXPECT_NE(json.find(R"("text":"","duration_ms":0,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("speaker_segments":[],"scratch_command":true,"voice_command":"c1"})"),
              std::string::npos)
        << json;
}

TEST(NewTranscriptionRecord, StampsBothTimesAlikeAndLeavesTheRestEmpty) {
    const TranscriptionRecord record = new_transcription_record("id-1", "text", "system_hotkey", 12, 3.5);
    EXPECT_EQ(record.id, "id-1");
    EXPECT_EQ(record.source, "system_hotkey");
    EXPECT_EQ(record.duration_ms, 12);
    EXPECT_EQ(record.audio_length_secs, 3.5);
    EXPECT_FALSE(record.created_at.empty());
    EXPECT_EQ(record.created_at, record.updated_at);
    EXPECT_FALSE(record.is_favorite);
    EXPECT_TRUE(record.tags.empty());
    EXPECT_TRUE(record.target_app.empty());
}

}  // namespace
}  // namespace mt::services
