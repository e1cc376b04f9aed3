// The texts the user is shown, as the design words them: tests that compared a reply with the
// code's own constant passed whatever the constant said.
#include "services/document_terms/recognized_text.h"

#include <gtest/gtest.h>

namespace mt::services::document_terms {
namespace {

TEST(DocumentMessages, AreTheTextsTheUserIsShown) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kNoRecognition, "cannot be read: text recognition is not installed for your language on this PC"},
        {kCouldNotOpen, "could not be opened"},
        {kPdfNotOpened, "could not be opened (it may be password protected)"},
        {kNotAPicture, "could not be opened as a picture"},
        {kNotRecognized, "could not be read by text recognition"},
    };
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services::document_terms
