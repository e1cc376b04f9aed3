/*
 * Replaces a file by writing the full text to a ".tmp" sibling and renaming that over the target,
 * so readers do not meet half-written text. Both public functions share this path and differ only
 * in the file's access rights.
 */
#include "services/support/state_file.h"

#include <fstream>
#include <system_error>

namespace mt::services {

namespace {

bool write_replacing(const std::filesystem::path& path, std::string_view text, bool owner_only) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        // Rights are narrowed before any text is written, and the rename carries them along. If
        // that fails, the failbit makes the write a no-op.
        if (owner_only && file) {
            std::error_code error;
            std::filesystem::permissions(
                temporary,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
            if (error) file.setstate(std::ios::failbit);
        }
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a full disk may show only here.
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
    return !error;
}

}  // namespace

bool write_file_replacing(const std::filesystem::path& path, std::string_view text) {
    return write_replacing(path, text, false);
}

bool write_private_file_replacing(const std::filesystem::path& path, std::string_view text) {
    return write_replacing(path, text, true);
}

}  // namespace mt::services
