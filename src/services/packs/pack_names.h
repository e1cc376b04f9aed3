#pragma once
// The pack-name rule and the category rule that pack terms share.

#include <expected>
#include <string>
#include <string_view>

namespace mt::services::packs {

inline constexpr std::string_view kPackNameEmpty = "Give the pack a name.";
inline constexpr std::string_view kPackNameTooLong = "Pack names can be up to {} characters.";
inline constexpr std::string_view kPackNameControl =
    "Pack names cannot contain control characters.";

// The name with its white space collapsed, or the refusal the page shows.
std::expected<std::string, std::string> validate_pack_name(std::string_view name);

// Trimmed and lower-cased; "medical" becomes "healthcare"; the seven known categories stay,
// everything else (the empty text included) becomes "general".
std::string normalize_pack_category(std::string_view category);

}  // namespace mt::services::packs
