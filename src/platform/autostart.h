#pragma once
// Launch at login: an entry that starts the program with the single argument "--autostart"
// when the user logs in.

#include <expected>
#include <string>

namespace mt::platform {

inline constexpr const char* kAutostartArgument = "--autostart";

class Autostart {
  public:
    virtual ~Autostart() = default;
    virtual std::expected<bool, std::string> is_enabled() const = 0;
    // Writes the entry anew (also when it exists).
    virtual std::expected<void, std::string> enable() = 0;
    virtual std::expected<void, std::string> disable() = 0;
};

}  // namespace mt::platform
