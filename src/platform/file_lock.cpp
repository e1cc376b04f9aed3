#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mt::platform {

FileLockHandle& FileLockHandle::operator=(FileLockHandle&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void FileLockHandle::release() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

FileLockResult try_lock_file(const std::filesystem::path& path) {
    FileLockResult result;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        result.answer = FileLockAnswer::open_failed;
        result.error = std::strerror(errno);
        return result;
    }
    FileLockHandle handle(fd);
    int status;
    do {
        status = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (status != 0 && errno == EINTR);
    if (status == 0) {
        result.answer = FileLockAnswer::held;
        result.handle = std::move(handle);
        return result;
    }
    const int error = errno;
    result.error = std::strerror(error);
    if (error == EWOULDBLOCK) {
        result.answer = FileLockAnswer::busy;
    } else if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS) {
        result.answer = FileLockAnswer::unsupported;
    } else {
        result.answer = FileLockAnswer::lock_failed;
    }
    return result;
}

}  // namespace mt::platform
