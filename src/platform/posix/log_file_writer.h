#pragma once
// The program log "marrowtindle.log": opened for appending, rotated to ".1" and ".2" whenever
// it has reached 5 MiB, every record written straight through without a buffer.

#include "base/log_sink.h"
#include "platform/posix/signal_safe_file.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace mt::platform {

inline constexpr std::string_view kLogFileName = "marrowtindle.log";
inline constexpr std::uint64_t kLogRotationBytes = 5'242'880;

// When `path` is a plain file of at least `threshold` bytes: ".2" deleted, ".1" renamed to
// ".2", the log renamed to ".1". Every error is ignored and the next step still runs.
void rotate_log_if_needed(const std::filesystem::path& path,
                          std::uint64_t threshold = kLogRotationBytes);

inline constexpr std::string_view kLogIsALink = "it is a symbolic link, and the log is never written through one";

// Creates the folder, rotates, then opens the log for appending; a symbolic link in the log's
// place is refused with kLogIsALink.
std::expected<UniqueFd, std::string> open_log_file(const std::filesystem::path& path,
                                                   std::uint64_t threshold = kLogRotationBytes);

class LogFileWriter final : public base::LogSink {
  public:
    LogFileWriter(std::filesystem::path path, UniqueFd file,
                  std::uint64_t rotation_bytes = kLogRotationBytes, bool copy_to_stderr = true);

    // Writes one whole record; a failed write drops it silently. Rotation happens under the
    // same lock, so no record is split across two files.
    void write(std::string_view record) noexcept override;

  private:
    std::mutex mutex_;
    std::filesystem::path path_;
    UniqueFd file_;
    std::uint64_t bytes_in_file_ = 0;
    const std::uint64_t rotation_bytes_;
    const bool copy_to_stderr_;
};

}  // namespace mt::platform
