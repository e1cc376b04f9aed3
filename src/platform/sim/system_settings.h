#pragma once
// The settings of the system the program was made for: its microphone privacy page, opened
// through the command interpreter as a child process (recorded by the simulated processes).

#include "platform/processes.h"
#include "platform/system_settings.h"

namespace mt::platform::sim {

class SimSystemSettings final : public SystemSettings {
  public:
    explicit SimSystemSettings(Processes& processes) : processes_(processes) {}

    // A failure to start the interpreter is not reported: the page simply does not open.
    std::expected<void, std::string> open_microphone_settings() override {
        (void)processes_.spawn_detached("cmd", {"/C", "start", "ms-settings:privacy-microphone"});
        return {};
    }

  private:
    Processes& processes_;
};

}  // namespace mt::platform::sim
