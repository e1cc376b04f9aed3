// The texts the user is shown, as the design words them: tests that compared a reply with the
// code's own constant passed whatever the constant said.
#include "services/text_insertion/target_checks.h"

#include <gtest/gtest.h>

namespace mt::services::text_insertion {
namespace {

TEST(TargetCheckMessages, AreTheTextsTheUserIsShown) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kRefusedOtherWindow, "another window is in front"},
        {kRefusedFocusUnreadable, "the window's focus could not be read"},
        {kRefusedNoFocus, "no field has the focus"},
        {kRefusedNoAnswer, "the field did not answer within 200 ms"},
    };
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services::text_insertion
