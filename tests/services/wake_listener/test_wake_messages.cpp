// The texts hands-free listening gives the user when its model fails, as the design words them:
// a test that compared a reply with the code's own constant passed whatever the constant said.
#include "services/wake_listener/wake_model.h"

#include <gtest/gtest.h>

namespace mt::services::wake_listener {
namespace {

TEST(WakeMessages, AreTheTextsTheUserIsShown) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kWakeModelDidNotDownload, "The hands-free listening model did not download correctly"},
        {kWakeModelDidNotLoad, "Hands-free listening model did not load: "},  // the library's error follows
    };
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services::wake_listener
