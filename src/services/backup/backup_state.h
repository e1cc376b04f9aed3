#pragma once
// The record of the last backup run ("icloud_backup_state.json") and the content signature
// that lets the hourly job skip a run when nothing changed.

#include "services/backup/backup_payload.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace mt::services::backup {

struct BackupState {
    std::optional<std::string> last_signature;
    std::optional<std::string> last_backup_file;
    std::optional<std::string> last_success_at;
    std::optional<std::string> last_error;
    std::optional<std::string> last_error_at;
    bool operator==(const BackupState&) const = default;
};

// SHA-256 over the key tag, 0x00 and the history, then, when there are settings or user data,
// 0x01, the settings and the user data, as lower-case hex.
std::string backup_content_signature(std::string_view key_tag, const BackupPayload& payload);

// RFC 3339 UTC with "+00:00" and the fewest of 0, 3, 6 or 9 fractional digits.
std::string state_time_text(std::chrono::system_clock::time_point now);

BackupState read_backup_state(const std::filesystem::path& app_data_dir);
void write_backup_state(const std::filesystem::path& app_data_dir, const BackupState& state);
void record_backup_success(const std::optional<std::filesystem::path>& app_data_dir,
                           const std::string& signature, const std::filesystem::path& file,
                           std::chrono::system_clock::time_point now);
void record_backup_error(const std::optional<std::filesystem::path>& app_data_dir,
                         const std::string& error, std::chrono::system_clock::time_point now);

}  // namespace mt::services::backup
