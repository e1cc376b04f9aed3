#include "services/correction/listed_names.h"

#include "services/text/word_lists.h"

namespace mt::services::correction {
namespace {

// The vocabulary holds the terms' words of 6 letters and more.
constexpr std::size_t kShortestListedTermWord = 6;

}  // namespace

bool is_listed_name(const TermIndex& index, std::string_view lower) {
    return text::is_drug_name(lower) ||
           (lower.size() >= kShortestListedTermWord && in_vocabulary(index, lower));
}

}  // namespace mt::services::correction
