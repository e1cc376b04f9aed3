#include "platform/linux/x11/selection_keeper_start.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace mt::platform::linux_impl {
namespace {

// How long the keeper may take to start and take the selection: a sanitized build on a loaded
// machine takes a second or more to start.
constexpr auto kTakeLimit = std::chrono::seconds(20);

bool send_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A keeper gone early must not end the program with SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool heard_ready(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kTakeLimit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd in{fd, POLLIN, 0};
        const int polled = ::poll(&in, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        char ready = 0;
        return ::read(fd, &ready, 1) == 1;
    }
}

}  // namespace

std::optional<std::uint32_t> start_selection_keeper(const std::filesystem::path& keeper,
                                                    const KeptSelection& kept, KeeperRoad road) {
    // One socket carries the content to the keeper's standard input and its one byte of
    // readiness back from its standard output.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
    const std::string path = keeper.string();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        // Its own session: the keeper outlives the program's terminal and process group.
        ::setsid();
        ::dup2(ends[1], STDIN_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        // Nothing else of the program's goes along: no descriptor, and not the program's block
        // of the termination signals.
        ::close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (road == KeeperRoad::WaylandDataControl) {
            ::execl(path.c_str(), path.c_str(), kWaylandKeeperSwitch, static_cast<char*>(nullptr));
        } else {
            ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    ::close(ends[1]);
    const bool handed = send_all(ends[0], encode_kept_selection(kept)) &&
                        ::shutdown(ends[0], SHUT_WR) == 0 && heard_ready(ends[0]);
    ::close(ends[0]);
    if (!handed) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(pid);
}

}  // namespace mt::platform::linux_impl
