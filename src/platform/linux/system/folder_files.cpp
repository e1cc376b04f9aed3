/*
 * Writes files by name inside a folder that is held open, so the folder stays the same one even if
 * its path is renamed or re-pointed between calls. A caller opens the folder once, may ask for its
 * real path or the kind of an entry, and then writes in one of two ways. Writing in place keeps
 * the existing file and overwrites its content; replacing fills a temporary file beside it and
 * renames that over the name. System errors travel as errno values inside and become messages at
 * the edge.
 */
#include "platform/folder_files.h"

#include <atomic>
#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mt::platform {
namespace {

std::string system_message(int error) { return std::system_category().message(error); }

WriteFileError system_failure(int error) {
    return WriteFileError{WriteFileFailure::SystemError, system_message(error)};
}

// Writes everything, retrying interrupted and short writes; the error number of a failure.
int write_all(int file, std::string_view content) {
    std::size_t written = 0;
    // A short write moves the start forward: if 4 of 10 bytes are taken, the next call offers the
    // other 6. Empty content makes no call and succeeds.
    while (written < content.size()) {
        const ssize_t n = ::write(file, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// A new file beside `name` that nothing else can have opened: the name is unused when created.
std::expected<std::pair<int, std::string>, int> create_temporary_file(int folder,
                                                                      std::string_view name) {
    // Shared by all threads of the process, so two writes of the same name at once get different
    // temporary names. The process id keeps other processes apart.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For "a.txt" in process 42 the first name is ".a.txt.42-0.tmp".
        const std::string temporary = "." + std::string(name) + "." + std::to_string(::getpid()) +
                                      "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
        const int file = ::openat(folder, temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file >= 0) return std::pair{file, temporary};
        // A taken name, perhaps left by an earlier process with the same id, just moves on to the
        // next number. Other errors would recur, so they end the search at once.
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

}  // namespace

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = other.release();
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// Hands the descriptor over without closing it: from here on the caller must close it, and the
// destructor sees -1 and does nothing.
int FolderHandle::release() noexcept {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

std::expected<FolderHandle, std::string> open_folder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes the open fail for anything but a folder, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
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
    // The system call needs a terminating null, which a string_view does not promise.
    const std::string entry(name);
    // A link is judged as itself, not by its target, so a dangling one is still a SymbolicLink. A
    // failed lookup is reported as Missing whatever the error.
    if (::fstatat(folder.descriptor(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return FolderEntryKind::Missing;
    }
    return S_ISLNK(info.st_mode) ? FolderEntryKind::SymbolicLink : FolderEntryKind::Other;
}

std::expected<void, WriteFileError> write_file_in_folder(const FolderHandle& folder,
                                                         std::string_view name,
                                                         std::string_view content) {
    const std::string entry(name);
    // Not truncated on opening, and without waiting for a reader: a pipe or device at the name
    // is refused before anything is written to it.
    const int file = ::openat(folder.descriptor(), entry.c_str(),
                              O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        // O_NOFOLLOW answers a symbolic link at the name with ELOOP.
        if (error == ELOOP) {
            return std::unexpected(
                WriteFileError{WriteFileFailure::IsSymbolicLink, system_message(error)});
        }
        // A pipe that no one reads also ends here: O_NONBLOCK makes its open fail instead of
        // waiting.
        return std::unexpected(
            WriteFileError{WriteFileFailure::SystemError, system_message(error)});
    }
    struct stat facts {};
    // Asks the open descriptor, not the name, so the answer is about the very file that will be
    // written.
    if (::fstat(file, &facts) != 0) {
        const int error = errno;
        ::close(file);
        return std::unexpected(system_failure(error));
    }
    if (!S_ISREG(facts.st_mode)) {
        ::close(file);
        return std::unexpected(
            WriteFileError{WriteFileFailure::SystemError, "this is not a regular file"});
    }
    const int flags = ::fcntl(file, F_GETFL);
    // The tests run left to right and stop at the first failure. Emptying comes last, once the
    // file is known to be regular; without it, 4 new bytes over 10 old ones would leave 6 old ones
    // at the end.
    if (flags < 0 || ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(file, 0) != 0) {
        const int error = errno;
        ::close(file);
        return std::unexpected(system_failure(error));
    }
    if (const int error = write_all(file, content); error != 0) {
        ::close(file);
        return std::unexpected(system_failure(error));
    }
    // Some file systems report a failed write only at close.
    if (::close(file) != 0) return std::unexpected(system_failure(errno));
    return {};
}

std::expected<void, WriteFileError> replace_file_in_folder(const FolderHandle& folder,
                                                           std::string_view name,
                                                           std::string_view content) {
    auto created = create_temporary_file(folder.descriptor(), name);
    if (!created) return std::unexpected(system_failure(created.error()));
    const auto [file, temporary] = *created;
    int error = write_all(file, content);
    // The content must be on disk before the rename; otherwise a crash could leave the name
    // pointing at an incomplete file. `error` keeps the first failure, and the close below runs in
    // either case.
    if (error == 0 && ::fsync(file) != 0) error = errno;
    if (::close(file) != 0 && error == 0) error = errno;
    const std::string entry(name);
    // The rename swaps the name in one step, so a reader opening it gets the old content or the
    // new, never a part. A symbolic link at the name is itself replaced, and its target is left
    // alone.
    if (error == 0 &&
        ::renameat(folder.descriptor(), temporary.c_str(), folder.descriptor(), entry.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(folder.descriptor(), temporary.c_str(), 0);
        return std::unexpected(system_failure(error));
    }
    // The rename itself reaches the disk with the folder; the file is complete either way.
    ::fsync(folder.descriptor());
    return {};
}

}  // namespace mt::platform
