// The texts speaker labelling gives the user, as the design words them: tests that compared a
// reply with the code's own constant passed whatever the constant said.
#include "services/speaker_labels/pyannote_diarization_engine.h"
#include "services/speaker_labels/speaker_label_preparation.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(SpeakerLabelMessages, AreTheTextsTheUserIsShown) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kSpeakerLabelsNotDownloaded, "Speaker labels could not be downloaded. Check your connection and try again."},
        {kSpeakerLabelsNotSetUpAfterAll, "Speaker labels could not be set up. Restart Marrowtindle and try again."},
        {kDiarizationDoesNotTranscribe, "Pyannote diarization engine does not transcribe audio"},
    };
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services
