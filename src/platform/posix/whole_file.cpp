/*
 * Reads a file in pieces of up to 4096 bytes into one string until read answers 0, and closes the
 * descriptor on both ways out of the loop.
 */
#include "platform/posix/whole_file.h"

#include "platform/posix/file_faults.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace mt::platform {

std::expected<std::string, FileReadFault> read_whole_file(const std::filesystem::path& path) {
    if (injected_file_error(FileStep::Read) != 0) return std::unexpected(FileReadFault::Unreadable);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errno == ENOENT ? FileReadFault::Missing
                                               : FileReadFault::Unreadable);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // A folder opens without an error and fails only at its first read, so it is here that it
        // becomes Unreadable.
        if (got < 0) {
            ::close(fd);
            return std::unexpected(FileReadFault::Unreadable);
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

}  // namespace mt::platform
