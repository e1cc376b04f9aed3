#include "platform/posix/bounded_child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mt::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollMilliseconds = 20;

// Resident bytes of a process, 0 when they cannot be read.
std::uint64_t resident_bytes(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) return 0;
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    if (read != 2) return 0;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void kill_and_reap(pid_t child) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::expected<std::string, ChildFailure> run_bounded_child(const std::function<void(int out)>& work,
                                                           const ChildBounds& bounds) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(ChildFailure::Failed);
    const std::uint64_t baseline = resident_bytes(::getpid());
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::unexpected(ChildFailure::Failed);
    }
    if (child == 0) {
        ::close(ends[0]);
        work(ends[1]);
        ::close(ends[1]);
        // No exit handlers: they belong to the parent.
        ::_exit(0);
    }
    ::close(ends[1]);
    const auto deadline = Clock::now() + bounds.time;
    std::string out;
    char buffer[64 * 1024];
    std::optional<ChildFailure> failure;
    for (;;) {
        pollfd wait{.fd = ends[0], .events = POLLIN, .revents = 0};
        const int ready = ::poll(&wait, 1, kPollMilliseconds);
        if (ready < 0 && errno != EINTR) {
            failure = ChildFailure::Failed;
            break;
        }
        if (ready > 0) {
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got == 0) break;
            if (got > 0) out.append(buffer, static_cast<std::size_t>(got));
            if (got < 0 && errno != EINTR && errno != EAGAIN) {
                failure = ChildFailure::Failed;
                break;
            }
        }
        if (bounds.stop != nullptr && bounds.stop->load(std::memory_order_acquire)) {
            failure = ChildFailure::Stopped;
            break;
        }
        if (Clock::now() >= deadline) {
            failure = ChildFailure::TimedOut;
            break;
        }
        if (resident_bytes(child) > baseline + bounds.memory_bytes) {
            failure = ChildFailure::TooLarge;
            break;
        }
    }
    ::close(ends[0]);
    if (failure) {
        kill_and_reap(child);
        return std::unexpected(*failure);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(ChildFailure::Failed);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(ChildFailure::Failed);
    return out;
}

}  // namespace mt::platform
