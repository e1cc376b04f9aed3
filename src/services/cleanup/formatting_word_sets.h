#pragma once
// Guard words that show a spoken formatting command («cap», «all caps», «no space», «caps on»)
// is ordinary English («salary cap», «no space left»). Lower-case words, exact lookups.

#include "services/text/word_set.h"

namespace mt::services::cleanup {

struct SpokenFormattingWordSets {
    text::FixedWordSet cap_before;
    text::FixedWordSet cap_after;
    text::FixedWordSet all_caps_before;
    text::FixedWordSet all_caps_after;
    text::FixedWordSet no_space_before;
    text::FixedWordSet no_space_after;
    text::FixedWordSet caps_on_before;
};

// Built on first use, read-only afterwards.
const SpokenFormattingWordSets& spoken_formatting_word_sets();

}  // namespace mt::services::cleanup
