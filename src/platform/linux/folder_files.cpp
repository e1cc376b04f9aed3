#include "platform/folder_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mt::platform {
namespace {

std::string system_message(int error) { return std::system_category().message(error); }

}  // namespace

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = other.release();
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

int FolderHandle::release() noexcept {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

std::expected<FolderHandle, std::string> open_folder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return std::unexpected(system_message(errno));
    return FolderHandle(descriptor);
}

std::expected<std::filesystem::path, std::string> folder_real_path(const FolderHandle& folder) {
    // The kernel's own record of the open folder: what a later check compares is the very
    // folder that will be written into, not a path that could be re-pointed meanwhile.
    std::error_code error;
    auto path = std::filesystem::read_symlink(
        "/proc/self/fd/" + std::to_string(folder.descriptor()), error);
    if (error) return std::unexpected(error.message());
    return path;
}

FolderEntryKind folder_entry_kind(const FolderHandle& folder, std::string_view name) {
    struct stat info {};
    const std::string entry(name);
    if (::fstatat(folder.descriptor(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return FolderEntryKind::Missing;
    }
    return S_ISLNK(info.st_mode) ? FolderEntryKind::SymbolicLink : FolderEntryKind::Other;
}

std::expected<void, WriteFileError> write_file_in_folder(const FolderHandle& folder,
                                                         std::string_view name,
                                                         std::string_view content) {
    const std::string entry(name);
    const int file = ::openat(folder.descriptor(), entry.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
        const int error = errno;
        if (error == ELOOP) {
            return std::unexpected(
                WriteFileError{WriteFileFailure::IsSymbolicLink, system_message(error)});
        }
        return std::unexpected(
            WriteFileError{WriteFileFailure::SystemError, system_message(error)});
    }
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(file, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(file);
            return std::unexpected(
                WriteFileError{WriteFileFailure::SystemError, system_message(error)});
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(file) != 0) {
        return std::unexpected(
            WriteFileError{WriteFileFailure::SystemError, system_message(errno)});
    }
    return {};
}

}  // namespace mt::platform
