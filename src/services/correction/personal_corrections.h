#pragma once
// The stages "personal corrections" (the corrections learned from the user's own edits of
// earlier transcripts) and "specialty corrections" (a short fixed list of mis-hearings per
// edition that no dictionary supplies).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/correction/correction_pair.h"
#include "services/correction/correction_store.h"

namespace mt::services::correction {

// (heard form, corrected phrase) of every learned heard form, the longest heard forms first.
std::expected<std::vector<CorrectionPair>, std::string> load_personal_corrections(CorrectionStore& store);

// The edition's fixed rows (edition compared ignoring ASCII case); a copy of the text otherwise.
std::string apply_specialty_corrections(std::string_view text, std::optional<std::string_view> edition);

}  // namespace mt::services::correction
