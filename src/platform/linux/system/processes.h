#pragma once
// Processes through /proc and signals.

#include "platform/processes.h"

namespace mt::platform::linux_impl {

class LinuxProcesses final : public Processes {
  public:
    ProcessId current_id() const override;
    std::expected<std::filesystem::path, std::string> current_executable() const override;
    // kill(id, 0): a process exists when the signal could be sent or was refused for want of
    // permission.
    bool is_running(ProcessId id) const override;
    // The /proc/<id>/exe link, without the " (deleted)" the kernel appends when the file is gone.
    std::optional<std::filesystem::path> executable_of(ProcessId id) const override;
    std::expected<ProcessId, std::string> spawn_detached(
        const std::filesystem::path& program, const std::vector<std::string>& arguments) override;
};

}  // namespace mt::platform::linux_impl
