#pragma once
// Processes of this computer: this one, others by id, and starting new ones.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform {

using ProcessId = std::uint32_t;

class Processes {
  public:
    virtual ~Processes() = default;

    virtual ProcessId current_id() const = 0;
    virtual std::expected<std::filesystem::path, std::string> current_executable() const = 0;

    // True while a process with this id exists (also one of another user, or one that has
    // ended but not yet been reaped by its parent).
    virtual bool is_running(ProcessId id) const = 0;
    // The program file the process runs, when it can be read. A program file that has been
    // replaced or deleted since the start still gives its original path.
    virtual std::optional<std::filesystem::path> executable_of(ProcessId id) const = 0;

    // Starts `program` with `arguments` (no shell: each argument arrives as given) and does not
    // wait for it; the child is reaped when it ends. `program` without a folder is looked up in
    // PATH.
    virtual std::expected<ProcessId, std::string> spawn_detached(
        const std::filesystem::path& program, const std::vector<std::string>& arguments) = 0;
};

// Opens a folder, a file or an address with the desktop's own opener (the file manager, the
// browser), without waiting for it.
inline std::expected<ProcessId, std::string> open_with_desktop(Processes& processes, const std::string& target) {
    return processes.spawn_detached("xdg-open", {target});
}

// The computer's own process table, also when the program runs on the simulated desktop: what
// marker files and leftover names record are real processes.
const Processes& system_processes();

}  // namespace mt::platform
