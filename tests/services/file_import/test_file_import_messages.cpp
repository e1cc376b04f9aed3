// The speaker-label warnings of an audio-file import, as the design words them: tests that
// compared a warning with the code's own constant passed whatever the constant said.
#include "services/file_import/import_speaker_labels.h"

#include <gtest/gtest.h>

namespace mt::services::file_import {
namespace {

TEST(FileImportMessages, AreTheTextsTheUserIsShown) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kSpeakerLabelsNotAdded,
         "Speaker labels could not be added for this recording. Your transcript is still available."},
        {kSpeakerLabelsNotSetUp, "Speaker labels are not set up yet. Your transcript will come without labels."},
        {kSetupFailureSuffix, "; Your transcript is still available without speaker labels."},
    };
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services::file_import
