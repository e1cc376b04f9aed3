#include "platform/posix/private_files.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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
    const mode_t before = st.st_mode & 07777;
    if (::chmod(folder.c_str(), before & ~static_cast<mode_t>(077)) != 0) {
        return std::unexpected(folder.string() + ": " + std::strerror(errno));
    }
    return before;
}

}  // namespace mt::platform
