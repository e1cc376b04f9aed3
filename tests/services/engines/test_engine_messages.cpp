// The texts the speech engines and their downloads give the user, as the design words them:
// tests that compared a reply with the code's own constant passed whatever the constant said.
#include "services/engines/download_model_file.h"
#include "services/engines/engine_links.h"
#include "services/engines/engine_reload.h"
#include "services/engines/gpu_safety.h"
#include "services/engines/speech_engine.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(EngineMessages, AreTheTextsTheUserIsShown) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kDownloadFailed, "Download failed. Please check your internet connection and try again."},
        {kImportCancelled, "Import cancelled."},
        {kNoReloadConfig, "Engine not initialized (no reload config captured)"},
        {kStoppedTwiceText, "The graphics card engine stopped twice while loading on this PC."},
        {kTimestampsNotSupported, "Timestamped transcription is not supported by this engine"},
    };
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services
