#pragma once
// An application's icon, found by the application's name as the program reports it (the name
// of its executable), as PNG bytes for the pages.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::platform {

class AppIcons {
  public:
    virtual ~AppIcons() = default;
    // The icon as PNG bytes; none when no icon is found for that name. Called on the event
    // loop's thread.
    virtual std::expected<std::optional<std::vector<std::uint8_t>>, std::string> icon_png(
        std::string_view app_name) = 0;
};

// A source that finds no icon for any name: the simulated desktop's, and the Windows one.
class NoAppIcons final : public AppIcons {
  public:
    std::expected<std::optional<std::vector<std::uint8_t>>, std::string> icon_png(
        std::string_view) override {
        return std::optional<std::vector<std::uint8_t>>();
    }
};

}  // namespace mt::platform
