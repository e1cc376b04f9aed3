#pragma once
// A new team pack from the user's chosen sets and shortcuts.

#include "services/database/stored_records.h"
#include "services/packs/pack_file.h"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::services::packs {

inline constexpr std::string_view kPackNothingChosen =
    "Choose at least one set with terms, or a shortcut.";

// A chosen set: its name and its terms, in the order they go into the file.
using ChosenSet = std::pair<std::string, std::vector<DictionaryTerm>>;

// The pack with a new random id and `now` (cut to 100 ns) as its creation time. Sets without
// terms are left out; terms keep their text, alternatives and prompt flag, with the category
// normalized; shortcuts are copied as they are. Refuses a bad name or a pack with nothing in it.
std::expected<PackFile, std::string> build_pack_file(
    std::string_view name, std::string edition, std::vector<ChosenSet> sets,
    const std::vector<ExpanderSnippet>& shortcuts,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// RFC 3339 in UTC with "+00:00", cut to 100 ns, with 0, 3, 6 or 9 fraction digits.
std::string pack_time_text(std::chrono::system_clock::time_point time);

}  // namespace mt::services::packs
