#pragma once
// Pairs that must never be applied automatically, whatever their source: a finding turned into
// its negation ("afebrile" into "febrile"), a drug or medical word swapped for a look-alike, a
// common word rewritten, "hyper" and "hypo" swapped, an empty pair or one that only changes
// letter case. Runs before anything is applied or stored.

#include <string_view>
#include <vector>

#include "services/correction/correction_pair.h"

namespace mt::services::correction {

// The pairs that pass, in order and untouched; logs a count of the dropped ones (never their
// words).
std::vector<CorrectionPair> drop_unsafe_corrections(std::vector<CorrectionPair> pairs, std::string_view label);

}  // namespace mt::services::correction
