/*
 * Runs work in a forked child and gathers what it writes through one pipe, while the parent holds
 * it to time, memory and stop bounds. The public functions differ in what the child does with the
 * pipe's write end and in how they judge its ending; run_child does the fork, the gathering loop
 * and the reaping for them. When a bound is hit, the child is killed and its partial output is
 * dropped. When the pipe reaches its end, the child is waited for and its raw status goes back to
 * the caller to decode.
 */
#include "platform/posix/bounded_child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mt::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
// Longest single wait for output, so that a silent child still has its stop flag, deadline and
// memory checked about fifty times a second.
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
    // The second field of statm is the resident size in pages: 256 pages of 4096 bytes give
    // 1048576 bytes.
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// SIGKILL cannot be caught or ignored, so the blocking wait can follow at once; it collects the
// zombie and is repeated when a signal interrupts it.
void kill_and_reap(pid_t child) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

struct ChildRun {
    std::string output;
    int status = 0;  // as waitpid gives it
};

// Forks a child that runs `body` with the write end of a pipe and exits with its answer; the
// parent keeps up to `kept_bytes` of what comes through the pipe, within the bounds.
std::expected<ChildRun, ChildFailure> run_child(const std::function<int(int out)>& body,
                                                const ChildBounds& bounds, std::size_t kept_bytes) {
    int ends[2];
    // Close-on-exec keeps both ends out of programs that other threads exec; a write end left open
    // there would hold off the end of the stream.
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(ChildFailure::Failed);
    const bool watch_memory = bounds.memory_bytes != std::numeric_limits<std::uint64_t>::max();
    // Taken before the fork, because the child starts out sharing the parent's pages: with a
    // baseline of 300 MiB and a bound of 1024 MiB, the child is killed once it is seen above 1324
    // MiB.
    const std::uint64_t baseline = watch_memory ? resident_bytes(::getpid()) : 0;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::unexpected(ChildFailure::Failed);
    }
    if (child == 0) {
        ::close(ends[0]);
        const int code = body(ends[1]);
        // No exit handlers: they belong to the parent.
        ::_exit(code);
    }
    ::close(ends[1]);
    const auto deadline = SteadyClock::now() + bounds.time;
    ChildRun run;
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
            // No bytes means that no process holds the write end any more; this is the loop's only
            // way out without a failure.
            if (got == 0) break;
            // Bytes past the limit are still read, then dropped, so that a full pipe does not
            // block the child: with a limit of 100 and 90 kept, a read of 64 adds 10.
            if (got > 0 && run.output.size() < kept_bytes) {
                run.output.append(buffer, std::min(static_cast<std::size_t>(got), kept_bytes - run.output.size()));
            }
            if (got < 0 && errno != EINTR && errno != EAGAIN) {
                failure = ChildFailure::Failed;
                break;
            }
        }
        // The bounds are checked after a successful read too, so a child that writes without pause
        // cannot outrun them.
        if (bounds.stop != nullptr && bounds.stop->load(std::memory_order_acquire)) {
            failure = ChildFailure::Stopped;
            break;
        }
        if (SteadyClock::now() >= deadline) {
            failure = ChildFailure::TimedOut;
            break;
        }
        if (watch_memory && resident_bytes(child) > baseline + bounds.memory_bytes) {
            failure = ChildFailure::TooLarge;
            break;
        }
    }
    ::close(ends[0]);
    if (failure) {
        kill_and_reap(child);
        return std::unexpected(*failure);
    }
    while (::waitpid(child, &run.status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(ChildFailure::Failed);
    }
    return run;
}

}  // namespace

std::expected<std::string, ChildFailure> run_bounded_child(const std::function<void(int out)>& work,
                                                           const ChildBounds& bounds) {
    auto run = run_child(
        [&](int out) {
            work(out);
            return 0;
        },
        bounds, std::numeric_limits<std::size_t>::max());
    if (!run) return std::unexpected(run.error());
    // A child ended by a signal fails the first test, so its output is refused however much of it
    // arrived.
    if (!WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0) return std::unexpected(ChildFailure::Failed);
    return std::move(run->output);
}

std::expected<std::string, ChildFailure> run_bounded_program(const std::string& program,
                                                             const std::vector<std::string>& arguments,
                                                             const ChildBounds& bounds) {
    // Made before the fork: between fork and exec the child of a threaded process may only make
    // calls that take no lock (no allocation).
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    auto run = run_child(
        [&](int out) {
            // The copy made by dup2 has no close-on-exec flag, so standard output survives the
            // exec while the original descriptor is closed by it.
            if (::dup2(out, STDOUT_FILENO) < 0) return 127;
            ::execv(argv[0], argv.data());
            // Reached only when execv fails; the nonzero status becomes ChildFailure::Failed
            // below.
            return 127;
        },
        bounds, std::numeric_limits<std::size_t>::max());
    if (!run) return std::unexpected(run.error());
    if (!WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0) return std::unexpected(ChildFailure::Failed);
    return std::move(run->output);
}

std::expected<ChildEnding, ChildFailure> run_bounded_child_to_its_end(const std::function<int()>& work,
                                                                      const ChildBounds& bounds,
                                                                      std::size_t kept_error_bytes) {
    auto run = run_child(
        [&](int out) {
            ::dup2(out, STDERR_FILENO);
            ::close(out);
            return work();
        },
        bounds, kept_error_bytes);
    if (!run) return std::unexpected(run.error());
    ChildEnding ending{.error_output = std::move(run->output)};
    // run_child waits without asking for stopped or continued children, so a status that is not a
    // signal's is a plain exit.
    if (WIFSIGNALED(run->status)) {
        ending.signal = WTERMSIG(run->status);
    } else {
        ending.exit_code = WEXITSTATUS(run->status);
    }
    return ending;
}

}  // namespace mt::platform
