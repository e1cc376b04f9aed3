#pragma once
// Child processes with piped or discarded standard streams: spawned without a shell, pipes
// closed on exec so no other child inherits them, killed and reaped by their owner.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::platform {

// One end of a pipe, owned.
class PipeEnd {
  public:
    PipeEnd() = default;
    explicit PipeEnd(int fd) : fd_(fd) {}
    ~PipeEnd();
    PipeEnd(PipeEnd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    PipeEnd& operator=(PipeEnd&& other) noexcept;
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // Bytes read into `buffer`, 0 at the end of the stream (a broken pipe counts as the end);
    // an interrupted read is retried.
    std::expected<std::size_t, std::string> read(std::span<char> buffer);
    // Writes every byte; a reader that went away is an error, never a signal.
    std::expected<void, std::string> write_all(std::string_view bytes);
    void close();

  private:
    int fd_ = -1;
};

enum class ChildStream { Pipe, Null };

struct ChildCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // after the program's own name
    // Added to (or replacing in) the inherited environment.
    std::vector<std::pair<std::string, std::string>> environment;
    ChildStream input = ChildStream::Null;
    ChildStream output = ChildStream::Pipe;
    ChildStream error = ChildStream::Null;
};

class ChildProcess {
  public:
    // The running child, or the system's error text.
    static std::expected<ChildProcess, std::string> spawn(const ChildCommand& command);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    // A child still running is killed and reaped.
    ~ChildProcess();

    // The parent's ends of the piped streams (closed ends for streams not piped); each can be
    // taken once.
    PipeEnd take_input() { return std::move(input_); }
    PipeEnd take_output() { return std::move(output_); }
    PipeEnd take_error() { return std::move(error_); }

    // Sends SIGKILL unless the child was reaped.
    void kill();
    // Blocks until the child ends: its exit status (128 + signal for a killed child).
    std::expected<int, std::string> wait();
    // The exit status when the child has ended, none while it runs.
    std::expected<std::optional<int>, std::string> try_wait();

  private:
    explicit ChildProcess(int pid) : pid_(pid) {}
    int pid_ = -1;
    std::optional<int> status_;
    PipeEnd input_, output_, error_;
};

// Writes to a pipe whose reader has gone answer an error instead of ending the process.
void ignore_broken_pipe_signal();

}  // namespace mt::platform
