/*
 * Answers questions about processes from one map of id to executable path, guarded by one mutex. A
 * spawn enters the program there as running and also appends it to a separate list of requests, so
 * ending the process later keeps the record of its start.
 */
#include "platform/sim/processes.h"

namespace mt::platform::sim {

SimProcesses::SimProcesses(ProcessId self, std::filesystem::path executable) : self_(self) {
    running_[self] = std::move(executable);
}

std::expected<std::filesystem::path, std::string> SimProcesses::current_executable() const {
    std::lock_guard lock(mutex_);
    // The lookup relies on the entry made by the constructor, which end_process refuses to erase.
    // Without it, at() would throw.
    return running_.at(self_);
}

bool SimProcesses::is_running(ProcessId id) const {
    std::lock_guard lock(mutex_);
    return running_.contains(id);
}

std::optional<std::filesystem::path> SimProcesses::executable_of(ProcessId id) const {
    std::lock_guard lock(mutex_);
    auto it = running_.find(id);
    if (it == running_.end()) return std::nullopt;
    return it->second;
}

std::expected<ProcessId, std::string> SimProcesses::spawn_detached(
    const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::lock_guard lock(mutex_);
    while (running_.contains(next_id_)) ++next_id_;
    // Ids a test has already added are passed over: with 50000 and 50001 taken, this spawn gets
    // 50002 and the next search starts at 50003.
    ProcessId id = next_id_++;
    running_[id] = program;
    spawned_.push_back({program, arguments, id});
    return id;
}

void SimProcesses::add_process(ProcessId id, std::filesystem::path executable) {
    std::lock_guard lock(mutex_);
    running_[id] = std::move(executable);
}

void SimProcesses::end_process(ProcessId id) {
    std::lock_guard lock(mutex_);
    if (id != self_) running_.erase(id);
}

std::vector<SpawnRequest> SimProcesses::spawned() const {
    std::lock_guard lock(mutex_);
    return spawned_;
}

}  // namespace mt::platform::sim
