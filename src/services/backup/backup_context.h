#pragma once
// What one backup run needs: key material, the backup folder, the file label and the
// application data folder; and the process-wide lock that serialises backup work.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mt::services::backup {

// One key derived from a backup password, both as hexadecimal text.
struct PasswordKey {
    std::string salt;  // 32 digits
    std::string key;   // 64 digits
    bool operator==(const PasswordKey&) const = default;
};

struct BackupContext {
    std::string key;                // the installation key text; may be empty
    std::vector<PasswordKey> keys;  // newest first
    bool password_active = false;
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> file_label;
    std::optional<std::filesystem::path> app_data_dir;
    // The missing Documents folder the default folder goes in, made by the run that writes there.
    std::optional<std::filesystem::path> missing_documents;
};

// Held for a whole backup run, a folder change, a password change or a clean-up. Taken before
// the database lock, never while holding it. A std::mutex has no poisoned state.
std::mutex& backup_lock();

// The bundle identifier with every character other than ASCII letters, digits, '-' and '.'
// replaced by '-'; nothing for an empty identifier.
std::optional<std::string> backup_file_label(std::string_view bundle_identifier);

}  // namespace mt::services::backup
