#pragma once
// A correction rule: where the recogniser wrote `from` (a word or a phrase), `to` is written
// instead, as a whole-word replacement. Lists of pairs keep their order and are applied in it.

#include <string>

namespace mt::services::correction {

struct CorrectionPair {
    std::string from;
    std::string to;
    friend bool operator==(const CorrectionPair&, const CorrectionPair&) = default;
};

}  // namespace mt::services::correction
