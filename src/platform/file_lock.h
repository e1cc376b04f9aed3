#pragma once
// An exclusive lock on a file that fails at once when someone else holds it. The lock belongs
// to the open file, so two threads of one process conflict just as two processes do.

#include <filesystem>
#include <string>

namespace mt::platform {

enum class FileLockAnswer {
    held,         // the lock is ours until the handle closes
    busy,         // another open file holds it
    unsupported,  // the folder's file system cannot lock; `error` says why
    open_failed,  // the lock file could not be opened; `error` says why
    lock_failed,  // locking failed otherwise; `error` says why
};

// The open lock file; closing it releases the lock.
class FileLockHandle {
  public:
    FileLockHandle() = default;
    explicit FileLockHandle(int fd) : fd_(fd) {}
    ~FileLockHandle() { release(); }
    FileLockHandle(FileLockHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLockHandle& operator=(FileLockHandle&& other) noexcept;
    FileLockHandle(const FileLockHandle&) = delete;
    FileLockHandle& operator=(const FileLockHandle&) = delete;

    bool holds() const { return fd_ >= 0; }
    void release() noexcept;

  private:
    int fd_ = -1;
};

struct FileLockResult {
    FileLockAnswer answer = FileLockAnswer::lock_failed;
    FileLockHandle handle;  // holds the lock only when answer is held
    std::string error;
};

// Opens `path` for writing (created when missing, never truncated) and tries to lock it.
FileLockResult try_lock_file(const std::filesystem::path& path);

}  // namespace mt::platform
