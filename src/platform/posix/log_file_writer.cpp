/*
 * Appends log records to a file and shifts full files aside by renaming. open_log_file prepares
 * the folder, rotates and opens; LogFileWriter::write goes back through the same two functions
 * once its own byte count reaches the limit. That count, the path and the descriptor are used
 * there under one mutex.
 */
#include "platform/posix/log_file_writer.h"

#include <cerrno>
#include <system_error>

namespace mt::platform {

namespace fs = std::filesystem;

namespace {

// += extends the last name, where / would make a child: "marrowtindle.log" and ".1" give
// "marrowtindle.log.1".
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

}  // namespace

void rotate_log_if_needed(const fs::path& path, std::uint64_t threshold) {
    std::error_code error;
    // The link itself is looked at, not its target, so a link in the log's place is never rotated.
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status)) return;
    const auto size = fs::file_size(path, error);
    if (error || size < threshold) return;
    // Oldest first: each rename needs its target name free, or it would overwrite a file still to
    // be kept.
    fs::remove(with_suffix(path, ".2"), error);
    fs::rename(with_suffix(path, ".1"), with_suffix(path, ".2"), error);
    fs::rename(path, with_suffix(path, ".1"), error);
}

std::expected<UniqueFd, std::string> open_log_file(const fs::path& path, std::uint64_t threshold) {
    std::error_code error;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(error.message());
    rotate_log_if_needed(path, threshold);
    int open_error = 0;
    auto file = open_file(path.c_str(), OpenMode::Append, &open_error);
    if (!file.is_open()) {
        if (open_error == ELOOP) return std::unexpected(std::string(kLogIsALink));
        return std::unexpected(std::string(error_text(open_error)));
    }
    return file;
}

LogFileWriter::LogFileWriter(fs::path path, UniqueFd file, std::uint64_t rotation_bytes,
                             bool copy_to_stderr)
    : path_(std::move(path)),
      file_(std::move(file)),
      rotation_bytes_(rotation_bytes),
      copy_to_stderr_(copy_to_stderr) {
    // The file was opened for appending, so counting starts from what it already holds; a size
    // that cannot be read counts as 0.
    const auto size = file_size(file_.get());
    bytes_in_file_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

void LogFileWriter::write(std::string_view record) noexcept {
    if (copy_to_stderr_) write_to_stderr(record);
    std::lock_guard lock(mutex_);
    // Checked before writing, so a record may carry the file past the limit: at 5,242,879 bytes a
    // 200-byte record still goes in, and the next one rotates.
    if (bytes_in_file_ >= rotation_bytes_) {
        try {
            rotate_log_if_needed(path_, rotation_bytes_);
            if (auto reopened = open_log_file(path_, rotation_bytes_)) {
                file_ = std::move(*reopened);
                bytes_in_file_ = 0;
            }
        } catch (...) {
            // Out of memory while building paths: keep the old file; the next record retries.
        }
    }
    write_all(file_.get(), record);
    bytes_in_file_ += record.size();
}

}  // namespace mt::platform
