#pragma once
// The system's own settings that the program sends the user to.

#include <expected>
#include <string>

namespace mt::platform {

class SystemSettings {
  public:
    virtual ~SystemSettings() = default;
    // Opens the settings where the user chooses and allows the microphone, without waiting for
    // them; a sentence that says what to do where there is nothing to open.
    virtual std::expected<void, std::string> open_microphone_settings() = 0;
};

}  // namespace mt::platform
