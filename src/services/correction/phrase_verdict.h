#pragma once
// What the fuzzy comparison of a correction pair decides.

#include <string>

namespace mt::services::correction {

struct PhraseVerdict {
    enum class Kind { Keep, Drop, Narrow };
    Kind kind = Kind::Keep;
    // For Narrow: the run of the target's words that lines up with the source word for word.
    std::string text;
    friend bool operator==(const PhraseVerdict&, const PhraseVerdict&) = default;
};

}  // namespace mt::services::correction
