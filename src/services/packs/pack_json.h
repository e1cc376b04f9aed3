#pragma once
// The JSON reading policy of pack files, which differs from the shared strict reader: a key
// given twice in one object keeps its last value (other installations write such files), and
// arrays and objects nested more than 127 deep are refused, the outermost value counting as the
// first level. Numbers keep the kind of their token: only an integer without sign, fraction or
// exponent that fits 64 bits reads as unsigned.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mt::services::packs {

inline constexpr std::size_t kMaxPackNesting = 127;

// The one JSON value of `text`, or nothing when the text is not valid JSON under this policy.
std::optional<nlohmann::json> read_pack_json(std::string_view text);

}  // namespace mt::services::packs
