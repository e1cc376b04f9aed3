// The texts the user is shown, as the design words them: tests that compared a reply with the
// code's own constant passed whatever the constant said.
#include "services/shortcuts/snippet_rules.h"

#include <gtest/gtest.h>

namespace mt::services::shortcuts {
namespace {

TEST(SnippetMessages, AreTheTextsTheUserIsShown) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kTriggerRefusal, "A trigger is one word, like /so. Spaces stop it from expanding."},
        {kSpokenNameRefusal, "Say words here, not the trigger. For example: sign off."},
    };
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services::shortcuts
