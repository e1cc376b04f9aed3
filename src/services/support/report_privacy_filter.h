#pragma once
// The privacy filter every support report passes before anybody sees it: user folders become
// "~", e-mail addresses and secret-looking tokens are removed, and engine, model and component
// names become neutral names. Pure text processing; never fails.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

inline constexpr std::string_view kEmailRemoved = "[email removed]";
inline constexpr std::string_view kKeyRemoved = "[key removed]";

std::string redact_log_text(std::string_view text,
                            const std::optional<std::filesystem::path>& user_folder);

// Every occurrence of `needle`, found ignoring ASCII case left to right without overlaps,
// replaced by `replacement`; an empty needle changes nothing.
std::string replace_ignore_ascii_case(std::string_view text, std::string_view needle,
                                      std::string_view replacement);

}  // namespace mt::services
