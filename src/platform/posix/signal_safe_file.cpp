/*
 * Opens, reads, writes and resizes files through bare descriptors, with UniqueFd as the owner that
 * closes them. The two open functions hand back a closed UniqueFd on failure, so callers test
 * is_open() before they pass get() to the transfer functions, which borrow the descriptor and
 * leave it open. Interrupted opens, reads and writes are repeated here, so that a signal does not
 * show up as an error.
 */
#include "platform/posix/signal_safe_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mt::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this check, moving an object onto itself would close the descriptor and keep its
    // number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

UniqueFd open_file(const char* path, OpenMode mode, int* error) noexcept {
    // Never through a link: whoever can write the folder could point the file anywhere.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (mode) {
        case OpenMode::Append:
            flags |= O_WRONLY | O_APPEND | O_CREAT;
            break;
        case OpenMode::Replace:
            flags |= O_WRONLY | O_TRUNC | O_CREAT;
            break;
        // No O_CREAT here: a missing file is an error in this mode, and the 0644 below goes
        // unused.
        case OpenMode::ReadWrite:
            flags |= O_RDWR;
            break;
    }
    int fd = -1;
    do {
        fd = ::open(path, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && error != nullptr) *error = errno;
    return UniqueFd(fd);
}

namespace {

int open_retrying(const char* path, int flags, mode_t mode) noexcept {
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Asks the open descriptor, not the path, so the answer holds for the very file in use. A second
// hard link would mean that writing also changes a file known by another name.
bool is_own_single_link_file(int fd) noexcept {
    struct stat facts {};
    return ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_uid == ::geteuid() &&
           facts.st_nlink == 1;
}

}  // namespace

UniqueFd open_own_private_file(const char* path, PrivateFileMode mode) noexcept {
    const bool write = mode == PrivateFileMode::ReplaceOrCreate;
    // O_NONBLOCK keeps the open from waiting on a pipe that has no peer at its other end.
    const int access = (write ? O_WRONLY : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    // Neither creates nor empties: a file that fails the check below keeps its content.
    UniqueFd file(open_retrying(path, access, 0));
    if (!file.is_open() && write && errno == ENOENT) {
        // Created here, so it is ours: nobody else can have put it there in between.
        return UniqueFd(open_retrying(path, access | O_CREAT | O_EXCL, 0600));
    }
    if (!file.is_open() || !is_own_single_link_file(file.get())) return UniqueFd();
    if (write && ::ftruncate(file.get(), 0) != 0) return UniqueFd();
    return file;
}

bool write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Moves the offset along with each partial write: 10 bytes at 100, of which 4 are taken, continue
// with 6 at 104. On Linux a descriptor opened for appending ignores the offset and writes at the
// end.
bool write_all_at(int fd, std::string_view bytes, std::int64_t offset) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

std::int64_t read_at(int fd, char* buffer, std::int64_t size, std::int64_t offset) noexcept {
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, static_cast<std::size_t>(size), offset);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

std::int64_t file_size(int fd) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return -1;
    return info.st_size;
}

bool truncate_file(int fd, std::int64_t size) noexcept {
    for (;;) {
        if (::ftruncate(fd, size) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void make_folder(const char* path) noexcept { ::mkdir(path, 0755); }

void write_to_stderr(std::string_view text) noexcept { write_all(STDERR_FILENO, text); }

std::string_view error_text(int error) noexcept {
    // strerrordesc_np is thread-safe and allocation-free, unlike strerror.
    const char* text = ::strerrordesc_np(error);
    return text != nullptr ? std::string_view(text) : std::string_view("unknown error");
}

}  // namespace mt::platform
