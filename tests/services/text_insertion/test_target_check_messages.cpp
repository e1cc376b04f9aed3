// The texts the user is shown, as the design words them: tests that compared a reply with the
// code's own constant passed whatever the constant said.
#include "services/text_insertion/insertion_messages.h"
#include "services/text_insertion/target_checks.h"

#include <gtest/gtest.h>

namespace mt::services::text_insertion {
namespace {

// Each constant is set against its full wording, so rewording a message means changing both places
// on purpose. The {} marks are compared unfilled: callers format them at run time, application
// name first and key second, so the compiler does not notice a lost or swapped mark.
TEST(InsertionMessages, AreTheTextsTheUserIsShown) {
    // The number of marks is part of the wording: kNoAppToPasteInto takes the key alone,
    // kCouldNotSwitchBack the application and the key. kRunsAsAdministrator has two marks for the
    // application's name and spells the key out.
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kRefusedOtherWindow, "another window is in front"},
        {kRefusedFocusUnreadable, "the window's focus could not be read"},
        {kRefusedNoFocus, "no field has the focus"},
        {kRefusedNoAnswer, "the field did not answer within 200 ms"},
        {kPasteKey, "Ctrl+V"},
        {kScreenLockedNotPasted,
         "The screen was locked, so the text was not pasted. You can copy it from the transcript in "
         "Marrowtindle."},
        {kClipboardNothingPasted,
         "Could not put the text on the clipboard, so nothing was pasted. Your text is in Marrowtindle."},
        {kClipboardTryAgain, "Could not put the text on the clipboard. Please try again."},
        {kNoAppToPasteInto,
         "No app to paste into. The text is on your clipboard: click where you want it and press {}."},
        {kCouldNotSwitchBack,
         "Could not switch back to {}. The text is on your clipboard: click where you want it and "
         "press {}."},
        {kRunsAsAdministrator,
         "{} is running as administrator, so Windows does not let Marrowtindle paste into it. Your "
         "words are on the clipboard: click into {} and press Ctrl+V."},
        {kTypedWordsOnClipboard,
         "The finished text could not replace the words typed while you spoke. It is on your "
         "clipboard: select the typed words and press {}."},
        {kTypedWordsInTranscript,
         "The finished text could not replace the words typed while you spoke. You can copy it from "
         "the transcript in Marrowtindle."},
        {kPasteTaskFailed, "Paste task failed: {}"},
        {kPasteFailed, "Paste failed: {}"},
        {kCouldNotCopy, "Could not copy to the clipboard."},
        {kScratchScreenLocked, "The screen was locked, so nothing was done."},
        {kScratchFailed, "Scratch that failed: {}"},
    };
    // The views are compared by content and in full. EXPECT lets the loop go on after a mismatch,
    // so one run reports all wordings that differ.
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services::text_insertion
