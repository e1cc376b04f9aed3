#pragma once
// Helper programs the desktop tests start (the sound server, its player, the speech maker):
// started without a shell, their output in a log file, each wait for them bounded.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace mt::platform::linux_impl::testing {

// Starts `argv` with this process's environment and `extra` before it; standard output and
// error go to `log`. -1 when it could not start.
pid_t start_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                    const std::filesystem::path& log);

// Waits at most `limit` for `pid`; kills it when it is still running then. Its exit status,
// or none when it had to be killed.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

// Runs `argv` to its end within `limit`; true when it exited with 0.
bool run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& log,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace mt::platform::linux_impl::testing
