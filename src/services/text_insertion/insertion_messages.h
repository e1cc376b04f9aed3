#pragma once
// The sentences the deliveries answer the pages with.

#include <string_view>

namespace mt::services::text_insertion {

inline constexpr std::string_view kPasteKey = "Ctrl+V";
inline constexpr std::string_view kScreenLockedNotPasted =
    "The screen was locked, so the text was not pasted. You can copy it from the transcript in "
    "Marrowtindle.";
inline constexpr std::string_view kClipboardNothingPasted =
    "Could not put the text on the clipboard, so nothing was pasted. Your text is in Marrowtindle.";
inline constexpr std::string_view kClipboardTryAgain =
    "Could not put the text on the clipboard. Please try again.";
inline constexpr std::string_view kNoAppToPasteInto =
    "No app to paste into. The text is on your clipboard: click where you want it and press {}.";
inline constexpr std::string_view kCouldNotSwitchBack =
    "Could not switch back to {}. The text is on your clipboard: click where you want it and "
    "press {}.";
inline constexpr std::string_view kCouldNotSwitchBackKept =
    "Could not switch back to {}, so nothing was pasted. Your text is in Marrowtindle.";
inline constexpr std::string_view kNoAppKnownKept =
    "No app in front is known, so nothing was pasted. Your text is in Marrowtindle.";
inline constexpr std::string_view kPasteKeyNotSent =
    "The paste keystroke could not be sent to {}. The text is on your clipboard: click where you "
    "want it and press {}.";
inline constexpr std::string_view kTextNotTyped =
    "{} did not take the typed text. The text is on your clipboard: click where you want it and "
    "press {}.";
inline constexpr std::string_view kTextNotTypedKept =
    "{} did not take the typed text. Your text is in Marrowtindle.";
inline constexpr std::string_view kLayoutLacksChar =
    "The keyboard layout has no key for \"{}\", so nothing was typed into {}. The text is on your "
    "clipboard: click where you want it and press {}.";
inline constexpr std::string_view kLayoutLacksCharKept =
    "The keyboard layout has no key for \"{}\", so nothing was typed into {}. Your text is in "
    "Marrowtindle.";
inline constexpr std::string_view kRunsAsAdministrator =
    "{} is running as administrator, so Windows does not let Marrowtindle paste into it. Your "
    "words are on the clipboard: click into {} and press Ctrl+V.";
inline constexpr std::string_view kTypedWordsOnClipboard =
    "The finished text could not replace the words typed while you spoke. It is on your "
    "clipboard: select the typed words and press {}.";
inline constexpr std::string_view kTypedWordsInTranscript =
    "The finished text could not replace the words typed while you spoke. You can copy it from "
    "the transcript in Marrowtindle.";
inline constexpr std::string_view kPasteTaskFailed = "Paste task failed: {}";
inline constexpr std::string_view kPasteFailed = "Paste failed: {}";
inline constexpr std::string_view kCouldNotCopy = "Could not copy to the clipboard.";
inline constexpr std::string_view kScratchScreenLocked = "The screen was locked, so nothing was done.";
inline constexpr std::string_view kScratchFailed = "Scratch that failed: {}";
inline constexpr std::string_view kWorkerEndedWithoutAnswer = "the worker ended without an answer";

}  // namespace mt::services::text_insertion
