#pragma once
// A table of pretend processes. This process is always in it; tests add and end others.
// Spawned programs are recorded, not run.

#include "platform/processes.h"

#include <map>
#include <mutex>

namespace mt::platform::sim {

struct SpawnRequest {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    ProcessId id = 0;
};

class SimProcesses final : public Processes {
  public:
    SimProcesses(ProcessId self, std::filesystem::path executable);

    ProcessId current_id() const override { return self_; }
    std::expected<std::filesystem::path, std::string> current_executable() const override;
    bool is_running(ProcessId id) const override;
    std::optional<std::filesystem::path> executable_of(ProcessId id) const override;
    std::expected<ProcessId, std::string> spawn_detached(
        const std::filesystem::path& program, const std::vector<std::string>& arguments) override;

    void add_process(ProcessId id, std::filesystem::path executable);
    void end_process(ProcessId id);
    std::vector<SpawnRequest> spawned() const;

  private:
    mutable std::mutex mutex_;
    ProcessId self_;
    std::map<ProcessId, std::filesystem::path> running_;
    std::vector<SpawnRequest> spawned_;
    ProcessId next_id_ = 50000;
};

}  // namespace mt::platform::sim
