/*
 * Keeps what the program creates closed to other users, through the process's umask, by narrowing
 * existing folders, and with a class that owns the descriptor of a newly made file. Such a file
 * goes from create through its writes to sync and close. Closing is a step of its own because the
 * destructor cannot report a failure.
 */
#include "platform/posix/private_files.h"

#include "platform/posix/file_faults.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace mt::platform {

void use_private_file_modes() { ::umask(077); }

std::expected<std::optional<mode_t>, std::string> narrow_folder_to_owner(
    const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(folder.string() + ": " + std::strerror(errno));
    }
    // A link is not followed: the folder it points to is not the program's to change.
    if (!S_ISDIR(st.st_mode) || (st.st_mode & 077) == 0) return std::nullopt;
    // The set-id and sticky bits are kept: 0755 becomes 0700 and the answer is 0755, while 01777
    // becomes 01700.
    const mode_t before = st.st_mode & 07777;
    if (::chmod(folder.c_str(), before & ~static_cast<mode_t>(077)) != 0) {
        return std::unexpected(folder.string() + ": " + std::strerror(errno));
    }
    return before;
}

std::expected<NewPrivateFile, std::string> NewPrivateFile::create(const std::filesystem::path& path) {
    // With O_EXCL an entry already at the name, even a dangling link, makes the open fail.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    return NewPrivateFile(fd);
}

// The source is left with -1, so its destructor does not close the descriptor this object now
// owns.
NewPrivateFile::NewPrivateFile(NewPrivateFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NewPrivateFile::~NewPrivateFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> NewPrivateFile::write(std::string_view bytes) {
    if (const int error = injected_file_error(FileStep::Write); error != 0) {
        return std::unexpected(std::string(std::strerror(error)));
    }
    // The system may take fewer bytes than offered; the loop goes on with the rest, and repeats a
    // call that a signal interrupted.
    while (!bytes.empty()) {
        const auto n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        // Without this, a write that takes nothing would loop forever.
        if (n == 0) return std::unexpected(std::string(std::strerror(ENOSPC)));
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

// pwrite leaves the file position alone: after 100 written bytes, a write_at(4, ...) of 4 bytes
// changes bytes 4 to 7 and the next write still starts at 100.
std::expected<void, std::string> NewPrivateFile::write_at(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::pwrite(fd_, bytes.data(), bytes.size(), off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        bytes.remove_prefix(std::size_t(n));
        offset += std::uint64_t(n);
    }
    return {};
}

std::expected<void, std::string> NewPrivateFile::sync() {
    int error = injected_file_error(FileStep::Sync);
    if (error == 0 && ::fsync(fd_) != 0) error = errno;
    if (error != 0) return std::unexpected(std::string(std::strerror(error)));
    return {};
}

std::expected<void, std::string> NewPrivateFile::close() {
    // Given up before closing, so neither the destructor nor a second call closes a number that
    // may by then belong to another file; a second call succeeds without doing anything.
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

}  // namespace mt::platform
