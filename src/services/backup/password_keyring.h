#pragma once
// The backup password's keys (".backup_passwords"): hex text of a small JSON record, newest key
// first. The password itself is never stored.

#include "services/backup/backup_context.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::backup {

struct PasswordKeyring {
    bool active = false;
    std::vector<PasswordKey> keys;
    bool operator==(const PasswordKeyring&) const = default;
};

inline constexpr std::string_view kKeyringUnreadableText =
    "The saved backup password could not be read. Unlock the Keychain and try again.";
inline constexpr std::string_view kKeyringDamagedText =
    "The saved backup password is damaged. Set the backup password again.";

std::expected<PasswordKeyring, std::string> load_password_keyring(
    const std::optional<std::filesystem::path>& app_data_dir);
// The same, but a damaged file yields an empty keyring.
std::expected<PasswordKeyring, std::string> replace_damaged_keyring(
    const std::optional<std::filesystem::path>& app_data_dir);
std::expected<void, std::string> save_password_keyring(
    const std::optional<std::filesystem::path>& app_data_dir, const PasswordKeyring& keyring);

// Adds a key derived from `password` in front and turns the password on.
std::expected<void, std::string> set_backup_password(
    const std::optional<std::filesystem::path>& app_data_dir, std::string_view password);
// Turns the password off, keeping every key.
std::expected<void, std::string> remove_backup_password(
    const std::optional<std::filesystem::path>& app_data_dir);

}  // namespace mt::services::backup
