#include "services/correction/word_class.h"

#include "base/text/unicode.h"

#include <algorithm>
#include <array>
#include <string>

namespace mt::services::correction {
namespace {

constexpr std::size_t kShortestAdjective = 6;

constexpr std::array<std::string_view, 9> kAdjectiveEndings{"ic", "al", "ous", "ar", "ary",
                                                            "ive", "oid", "ac", "ile"};
// How an engine that writes a clinical adjective by its sound may end it.
constexpr std::array<std::string_view, 2> kHeardAdjectiveEndings{"ik", "ikal"};

bool ends_with_any(std::string_view word, const auto& endings) {
    return std::any_of(endings.begin(), endings.end(),
                       [&](std::string_view e) { return word.ends_with(e); });
}

}  // namespace

bool reads_as_adjective(std::string_view lower) {
    return lower.size() >= kShortestAdjective &&
           (ends_with_any(lower, kAdjectiveEndings) || ends_with_any(lower, kHeardAdjectiveEndings));
}

bool keeps_word_class(std::string_view heard_lower, std::string_view term) {
    if (!reads_as_adjective(heard_lower)) return true;
    const auto space = term.find_last_of(' ');
    const std::string last =
        base::text::ascii_lower(space == std::string_view::npos ? term : term.substr(space + 1));
    return ends_with_any(last, kAdjectiveEndings);
}

}  // namespace mt::services::correction
