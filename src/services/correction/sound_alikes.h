#pragma once
// The sound-alike stage of the healthcare correction: a term a speech engine wrote as the
// everyday words or pieces that sound like its syllables ("car bed a lol", "gas try toss") or
// as a near-spelling ("afasia") is found by its phonemes and written in their place.
//
// A run of 1 to 6 words is heard as a term only where the text is not already correct: a run
// holding a piece that is neither an English word nor a known clinical word is rewritten when it
// sounds close to one term, clearly closer than to any other; a run made only of English words
// needs a far closer match, at least three short words and no function word among them (a
// phrase of everyday words that reads as English stays as said); names, capitals inside a
// sentence, numbers and punctuation stop a run; a function word at a run's edge is only taken
// into the term when the term sounds clearly closer with it.

#include "services/correction/term_index.h"
#include "services/correction/term_sounds.h"

#include <optional>
#include <string>
#include <string_view>

namespace mt::services::correction {

// The text with every sound-alike run written as its term; nothing when no run was found.
std::optional<std::string> hear_sound_alikes(const TermIndex& index, const TermSoundIndex& terms,
                                             std::string_view text);

}  // namespace mt::services::correction
