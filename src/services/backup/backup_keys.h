#pragma once
// The installation key (".encryption_key"), the machine key that stands in when no key can be
// kept, and the tag that names the key new backups use.

#include "services/backup/backup_context.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::backup {

// What the keys are worked out from.
struct KeyPlaces {
    std::optional<std::filesystem::path> app_data_dir;
    // The general edition's data folder; none when the roaming folder cannot be told.
    std::optional<std::filesystem::path> general_dir;
    std::optional<std::string> computer_name;
    std::optional<std::string> user_name;
};

inline constexpr std::string_view kGeneralEditionFolder = "com.marrowtindle.desktop";

// Lower-case hex of SHA-256 over the computer name, the user name and a fixed salt.
std::string machine_key(const std::optional<std::string>& computer_name,
                        const std::optional<std::string>& user_name);

enum class KeyFileState { Missing, Unreadable, Invalid, Valid };
struct KeyFile {
    KeyFileState state = KeyFileState::Missing;
    std::string key;  // Valid only: the text as stored, trimmed
};
KeyFile read_key_file_state(const std::filesystem::path& folder);
// The key text of ".encryption_key" in `folder`, when it holds one.
std::optional<std::string> read_key_file(const std::filesystem::path& folder);

// The key of the own folder; else the General folder's adopted or a new random one, written
// once (a key file that could not be read is never overwritten). The machine key when no key
// can be kept; then `persist_error`, when given, is the errno of the step that failed (0 when
// none names it).
std::string load_installation_key(const std::filesystem::path& own,
                                  const std::filesystem::path& general,
                                  const std::string& machine, int* persist_error = nullptr);
std::string resolve_installation_key(const KeyPlaces& places, int* persist_error = nullptr);

// "password:" and the salt of the current password key, or "device:" and 16 hex digits naming
// the installation key.
std::string backup_key_tag(const BackupContext& context);

// Creates `folder` and its parents, and narrows it to its owner when it is ours.
bool make_private_folder(const std::filesystem::path& folder);

}  // namespace mt::services::backup
