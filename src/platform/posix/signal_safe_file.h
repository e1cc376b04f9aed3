#pragma once
// File access through plain descriptors. Every call here is async-signal-safe, so the crash
// logs can be written from a fatal-signal handler, and nothing is buffered, so the program log
// is complete up to an immediate exit.

#include <cstdint>
#include <string_view>

namespace mt::platform {

class UniqueFd {
  public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    bool is_open() const noexcept { return fd_ >= 0; }
    int get() const noexcept { return fd_; }
    int release() noexcept;

  private:
    int fd_ = -1;
};

enum class OpenMode { Append, Replace, ReadWrite };

// Opens (creating with mode 0644 where the mode writes) a NUL-terminated path, refusing a
// symbolic link (ELOOP); the error number goes to `error` on failure.
UniqueFd open_file(const char* path, OpenMode mode, int* error = nullptr) noexcept;

enum class PrivateFileMode { Read, ReplaceOrCreate };

// A file in a folder other users can write to (the shared temporary folder): never opened
// through a symbolic link, created exclusively with mode 0600 when missing (ReplaceOrCreate),
// and an existing one used only when it is a regular file of this user with a single link
// (emptied first for ReplaceOrCreate). Anything else gives a closed descriptor.
UniqueFd open_own_private_file(const char* path, PrivateFileMode mode) noexcept;

// Writes every byte, repeating on interruption; false on any other error.
bool write_all(int fd, std::string_view bytes) noexcept;
bool write_all_at(int fd, std::string_view bytes, std::int64_t offset) noexcept;
// Reads up to `size` bytes at `offset`; the count read, or -1.
std::int64_t read_at(int fd, char* buffer, std::int64_t size, std::int64_t offset) noexcept;
// The file's size, or -1 when it cannot be read.
std::int64_t file_size(int fd) noexcept;
bool truncate_file(int fd, std::int64_t size) noexcept;
// Creates one folder level; an existing folder is no error.
void make_folder(const char* path) noexcept;
void write_to_stderr(std::string_view text) noexcept;

// The message of an error number, for messages to the user.
std::string_view error_text(int error) noexcept;

}  // namespace mt::platform
