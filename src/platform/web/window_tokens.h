#pragma once
// One random 256-bit token per window label, written as 64 lower-case hexadecimal digits.
// Lookups compare in constant time and try every token, so the time taken says nothing about
// how close a guess was or which window it matched.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::platform::web {

inline constexpr std::size_t kTokenHexDigits = 64;

// 64 lower-case hex digits from the system's secure random source.
std::expected<std::string, std::string> random_token();

class WindowTokens {
  public:
    static std::expected<WindowTokens, std::string> make(const std::vector<std::string>& labels);

    // The label whose token equals `presented`, or none.
    std::optional<std::string> label_for(std::string_view presented) const;
    std::optional<std::string> token_of(std::string_view label) const;

  private:
    struct Entry {
        std::string label;
        std::string token;
    };
    std::vector<Entry> entries_;
};

}  // namespace mt::platform::web
