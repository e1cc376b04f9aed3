/*
 * Holds two text rules that differ in strictness: an unfit name is refused with a sentence for the
 * user, while an unknown category is quietly replaced.
 */
#include "services/packs/pack_names.h"

#include "services/packs/pack_file.h"
#include "services/packs/pack_text.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace mt::services::packs {

std::expected<std::string, std::string> validate_pack_name(std::string_view name) {
    // The checks see the collapsed text, so surplus spaces neither use up the limit nor pass for a
    // name.
    std::string collapsed = collapse_white_space(name);
    if (collapsed.empty()) return std::unexpected(std::string(kPackNameEmpty));
    if (char_length(collapsed) > kMaxPackNameChars) {
        return std::unexpected(fmt::format(fmt::runtime(kPackNameTooLong), kMaxPackNameChars));
    }
    if (has_control_character(collapsed)) return std::unexpected(std::string(kPackNameControl));
    return collapsed;
}

std::string normalize_pack_category(std::string_view category) {
    static constexpr std::array<std::string_view, 7> kKnown = {
        "general", "names", "technical", "healthcare", "legal", "finance", "insurance"};
    // " Legal " is kept as "legal", while "Radiology" becomes "general".
    std::string key = text_key(trim_text(category));
    if (key == "medical") return "healthcare";
    if (std::ranges::find(kKnown, key) != kKnown.end()) return key;
    return "general";
}

}  // namespace mt::services::packs
