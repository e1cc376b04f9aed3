#include "platform/posix/regular_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mt::platform {

platform::UniqueFd open_without_waiting(const std::filesystem::path& path) noexcept {
    return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

std::expected<RegularFile, std::string> open_regular_file(const std::filesystem::path& path) {
    // Non-blocking, so that opening a pipe with no writer returns at once; the mode goes back
    // to blocking once the descriptor is known to be a regular file.
    const int descriptor = open_without_waiting(path).release();
    if (descriptor < 0) return std::unexpected(std::generic_category().message(errno));
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0) {
        const int failure = errno;
        ::close(descriptor);
        return std::unexpected(std::generic_category().message(failure));
    }
    if (!S_ISREG(facts.st_mode)) {
        ::close(descriptor);
        return std::unexpected(std::string(kNotARegularFile));
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) (void)::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr) {
        const int failure = errno;
        ::close(descriptor);
        return std::unexpected(std::generic_category().message(failure));
    }
    return RegularFile{.file = OpenFile(file), .size = static_cast<std::uint64_t>(facts.st_size)};
}

}  // namespace mt::platform
