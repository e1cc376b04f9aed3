/*
 * Starts programs with posix_spawn, connects their standard streams to pipes or the null device,
 * and collects their exit status. spawn prepares the pipes, the stream actions, the arguments and
 * the environment in that order, then hands the parent's pipe ends to the ChildProcess as owning
 * PipeEnd objects. The remembered status steers the rest: once it is set, wait and try_wait answer
 * from it, while kill and the destructor leave the process id alone, since the system may have
 * given it to another process.
 */
#include "platform/posix/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

extern char** environ;

namespace mt::platform {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Folds both kinds of ending into one number, as shells do: an exit with 3 gives 3, a death by
// SIGKILL (9) gives 137.
int status_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The inherited environment with the command's variables added or replaced.
std::vector<std::string> child_environment(const ChildCommand& command) {
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::ranges::any_of(command.environment, [&](const auto& variable) {
            // The '=' must follow the name directly, so replacing PATH drops "PATH=/bin" but keeps
            // "PATH_INFO=x". The size test comes first to keep the index in range.
            return entry.size() > variable.first.size() && entry.starts_with(variable.first) &&
                   entry[variable.first.size()] == '=';
        });
        if (!replaced) entries.emplace_back(entry);
    }
    for (const auto& [name, value] : command.environment) entries.push_back(name + "=" + value);
    return entries;
}

// The result points into `strings`, which must outlive it and stay unchanged; the closing null
// pointer is how the spawned program's argument and environment arrays end.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Both ends of one stream's pipe, or none for a discarded stream.
struct StreamPlan {
    // Both stay -1 for a discarded stream, which close_fd passes over.
    int child_fd = -1;
    int parent_fd = -1;
};

// Owns the list of steps the child performs on its descriptors before the exec; not copyable,
// since two owners would destroy the same list twice.
class FileActions {
  public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

    // The stream `target` of the child becomes the pipe end, or the null device.
    int route(ChildStream mode, int child_fd, int target, int null_flags) {
        // Only recorded here and carried out in the child. The duplicate lacks close-on-exec, so
        // it survives the exec that closes the pipe's original ends.
        if (mode == ChildStream::Pipe) return posix_spawn_file_actions_adddup2(&actions_, child_fd, target);
        return posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", null_flags, 0);
    }

  private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// Resetting to -1 makes a repeated call do nothing, which spawn relies on when close_all runs
// after the child's ends are already closed.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

PipeEnd::~PipeEnd() { close(); }

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
    // Without this test, self-assignment would close the very descriptor that is to be kept.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void PipeEnd::close() { close_fd(fd_); }

std::expected<std::size_t, std::string> PipeEnd::read(std::span<char> buffer) {
    if (fd_ < 0) return std::unexpected(std::string("The pipe is closed"));
    while (true) {
        const auto n = ::read(fd_, buffer.data(), buffer.size());
        // May be fewer bytes than the buffer holds. An empty buffer gives 0 as well, which looks
        // the same as the end of the stream.
        if (n >= 0) return std::size_t(n);
        if (errno == EINTR) continue;
        if (errno == EPIPE) return 0;
        return std::unexpected(errno_text(errno));
    }
}

std::expected<void, std::string> PipeEnd::write_all(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(std::string("The pipe is closed"));
    while (!bytes.empty()) {
        const auto n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        // A write may take only part of the bytes: if 60 of 100 go out, the next turn offers the
        // remaining 40.
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

std::expected<ChildProcess, std::string> ChildProcess::spawn(const ChildCommand& command) {
    static std::once_flag ignored;
    // Done before the first pipe exists, so that write_all gets EPIPE from a child that has gone.
    std::call_once(ignored, ignore_broken_pipe_signal);
    StreamPlan plans[3];
    const ChildStream modes[3] = {command.input, command.output, command.error};
    const auto close_all = [&] {
        for (auto& plan : plans) close_fd(plan.child_fd), close_fd(plan.parent_fd);
    };
    for (int i = 0; i < 3; ++i) {
        if (modes[i] != ChildStream::Pipe) continue;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            // Saved first, because the closes in close_all may change errno.
            const int error = errno;
            close_all();
            return std::unexpected(errno_text(error));
        }
        // The child reads its input from the pipe's read end and writes the others.
        plans[i] = i == 0 ? StreamPlan{fds[0], fds[1]} : StreamPlan{fds[1], fds[0]};
    }
    FileActions actions;
    if (!actions.ok()) {
        close_all();
        return std::unexpected(std::string("Could not prepare the child's streams"));
    }
    // The index doubles as the child's descriptor number: 0 for input, 1 for output, 2 for error.
    for (int i = 0; i < 3; ++i) {
        if (actions.route(modes[i], plans[i].child_fd, i, i == 0 ? O_RDONLY : O_WRONLY) != 0) {
            close_all();
            return std::unexpected(std::string("Could not prepare the child's streams"));
        }
    }
    std::vector<std::string> argument_strings{command.program.string()};
    argument_strings.insert(argument_strings.end(), command.arguments.begin(), command.arguments.end());
    auto environment_strings = child_environment(command);
    auto argv = pointers_to(argument_strings);
    auto envp = pointers_to(environment_strings);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, command.program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
    // Closed whether or not the spawn worked: if the parent kept a write end of the output pipe,
    // its own reads would never reach the end of the stream.
    for (auto& plan : plans) close_fd(plan.child_fd);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        close_all();
        return std::unexpected(errno_text(spawned));
    }
    ChildProcess child(pid);
    // The exchange leaves -1 in the plan, so the PipeEnd is the descriptor's only owner.
    child.input_ = PipeEnd(std::exchange(plans[0].parent_fd, -1));
    child.output_ = PipeEnd(std::exchange(plans[1].parent_fd, -1));
    child.error_ = PipeEnd(std::exchange(plans[2].parent_fd, -1));
    return child;
}

// The source is left with a pid of -1, so its destructor returns early and does not kill the child
// that now belongs here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

ChildProcess::~ChildProcess() {
    if (pid_ < 0 || status_) return;
    // Killed first, because the wait that follows blocks until the child has ended.
    kill();
    (void)wait();
}

void ChildProcess::kill() {
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

std::expected<int, std::string> ChildProcess::wait() {
    if (status_) return *status_;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno_text(errno));
    }
    // Kept because a child can be reaped only once; another waitpid for it would fail.
    status_ = status_code(status);
    return *status_;
}

std::expected<std::optional<int>, std::string> ChildProcess::try_wait() {
    if (status_) return status_;
    int status = 0;
    const auto reaped = waitpid(pid_, &status, WNOHANG);
    if (reaped < 0) return std::unexpected(errno_text(errno));
    // With WNOHANG, 0 means the child is still running; status_ stays unset, so a later call asks
    // again.
    if (reaped == 0) return std::nullopt;
    status_ = status_code(status);
    return status_;
}

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace mt::platform
