#include "services/correction/word_number.h"

#include <utility>

namespace mt::services::correction {

bool same_word_but_for_number(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (a.size() > b.size()) std::swap(a, b);
    if (a.size() < 3 || !b.starts_with(a.substr(0, a.size() - 1))) return false;
    const std::string_view added = b.substr(a.size());
    if (b.starts_with(a)) return added == "s" || added == "es" || (added == "e" && a.ends_with('a'));
    return a.ends_with('y') && b.substr(a.size() - 1) == "ies";
}

}  // namespace mt::services::correction
