/*
 * Gives each run a temporary folder and clears away those of ended runs, taking an flock on a file
 * inside as the sign that a run lives. RunTemporaryFolder::make sweeps first, then creates and
 * locks the new folder and passes path and descriptor to the object, which holds the lock until
 * its destructor.
 */
#include "platform/posix/run_temporary_folder.h"

#include "platform/posix/exit_removals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace mt::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLockName = ".lock";
constexpr const char* kUnfinishedLockName = ".lock-new";

// lstat keeps a link from passing as a folder, and the owner check keeps the sweep off other
// users' folders in a shared parent.
bool is_own_folder(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid();
}

// Whether a run still holds the folder's lock; true when that cannot be told.
bool held_by_a_run(const fs::path& folder) {
    const int fd = ::open((folder / kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return true;
    // LOCK_NB answers at once instead of waiting for the other run to end. Closing the descriptor
    // drops this trial lock again.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

}  // namespace

std::size_t remove_ended_runs_folders(const fs::path& parent, std::string_view prefix) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const fs::path& folder = it->path();
        if (!folder.filename().string().starts_with(prefix) || !is_own_folder(folder)) continue;
        if (held_by_a_run(folder)) continue;
        std::error_code ignored;
        // remove_all answers the largest value on failure, so a folder that could not be fully
        // removed is not counted.
        if (fs::remove_all(folder, ignored) != static_cast<std::uintmax_t>(-1)) ++removed;
    }
    return removed;
}

std::expected<RunTemporaryFolder, std::string> RunTemporaryFolder::make(const fs::path& parent,
                                                                        std::string_view prefix) {
    remove_ended_runs_folders(parent, prefix);
    // mkdtemp writes the chosen letters over the six X in place, so it needs a writable string.
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected("Could not make a folder in " + parent.string() + ": " +
                               std::strerror(errno));
    }
    fs::path folder(pattern);
    // Locked before it takes its name, so that no sweep ever finds it free while this run lives.
    const fs::path unfinished = folder / kUnfinishedLockName;
    const int fd = ::open(unfinished.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The lock belongs to the open file, not to its name, so it survives the rename.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(unfinished.c_str(), (folder / kLockName).c_str()) != 0) {
        // Read first, since the close and the removal below may change errno.
        const std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return std::unexpected("Could not mark " + folder.string() + " as this run's: " + why);
    }
    remove_at_exit(folder);
    return RunTemporaryFolder(std::move(folder), fd);
}

// An empty path and -1 in the source make its destructor do nothing; otherwise it would delete the
// folder in use.
RunTemporaryFolder::RunTemporaryFolder(RunTemporaryFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_fd_(std::exchange(other.lock_fd_, -1)) {}

RunTemporaryFolder::~RunTemporaryFolder() {
    if (!path_.empty()) {
        std::error_code ignored;
        // Removed while the lock is still held, so a sweep by another run does not take the folder
        // for a leftover meanwhile.
        fs::remove_all(path_, ignored);
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace mt::platform
