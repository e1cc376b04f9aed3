#include "services/backup/backup_keys.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/posix/private_files.h"
#include "platform/posix/secret_files.h"
#include "platform/posix/whole_file.h"
#include "services/backup/backup_crypto.h"
#include "base/text/unicode.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <system_error>

#include <fmt/chrono.h>
#include <openssl/evp.h>

namespace mt::services::backup {

namespace {

constexpr std::string_view kBackupKeysLogTarget = "marrowtindle_lib::services::file_sync";
constexpr std::string_view kKeyFileName = ".encryption_key";
constexpr std::string_view kMachineSalt = "Quarnex_k7_hoplite_mizzle_barqy_9318";
constexpr std::string_view kDeviceTagLabel = "marrowtindle-backup-tag";
static_assert(kDeviceTagLabel.size() == 23);

bool is_key_text(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}


std::optional<std::string> new_random_key() {
    auto bytes = random_bytes(32);
    if (!bytes) return std::nullopt;
    auto text = to_lower_hex(*bytes);
    wipe(*bytes);
    return text;
}

// Moves a key file that holds no key aside, so that nothing the user had is deleted.
bool move_damaged_key_aside(const std::filesystem::path& file) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    auto aside = file;
    aside += fmt::format(".damaged-{:%Y%m%dT%H%M%SZ}", fmt::gmtime(now));
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    return !error;
}

// Several threads of this process must not each make a first key.
std::mutex& key_creation_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string machine_key(const std::optional<std::string>& computer_name,
                        const std::optional<std::string>& user_name) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    if (computer_name) EVP_DigestUpdate(context.get(), computer_name->data(), computer_name->size());
    if (user_name) EVP_DigestUpdate(context.get(), user_name->data(), user_name->size());
    EVP_DigestUpdate(context.get(), kMachineSalt.data(), kMachineSalt.size());
    std::array<std::uint8_t, 32> digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return to_lower_hex(digest);
}

KeyFile read_key_file_state(const std::filesystem::path& folder) {
    auto text = platform::read_whole_file(folder / kKeyFileName);
    if (!text) {
        return {text.error() == platform::FileReadFault::Missing ? KeyFileState::Missing
                                                       : KeyFileState::Unreadable,
                {}};
    }
    const auto key = base::text::trim_white_space(*text);
    KeyFile result{KeyFileState::Invalid, {}};
    if (is_key_text(key)) result = {KeyFileState::Valid, std::string(key)};
    wipe(*text);
    return result;
}

std::optional<std::string> read_key_file(const std::filesystem::path& folder) {
    auto file = read_key_file_state(folder);
    if (file.state != KeyFileState::Valid) return std::nullopt;
    return std::move(file.key);
}

std::string load_installation_key(const std::filesystem::path& own,
                                  const std::filesystem::path& general,
                                  const std::string& machine, int* persist_error) {
    std::lock_guard guard(key_creation_lock());
    const auto stored = read_key_file_state(own);
    if (stored.state == KeyFileState::Valid && stored.key != machine) {
        log::info(kBackupKeysLogTarget, "Read stored encryption key from app data");
        return stored.key;
    }
    if (stored.state == KeyFileState::Unreadable) {
        // The file may hold the key every earlier backup was made with: never write over it.
        log::warn(kBackupKeysLogTarget, "Could not persist encryption key; new backups are paused");
        return machine;
    }
    std::optional<std::string> chosen;
    bool replace = false;
    if (stored.state == KeyFileState::Valid) {
        log::info(kBackupKeysLogTarget,
                  "Replacing the machine derived encryption key with a random one");
        replace = true;
    } else if (own.lexically_normal() == general.lexically_normal()) {
        log::info(kBackupKeysLogTarget, "No stored encryption key, generating a random one");
    } else if (const auto adopted = read_key_file(general); !adopted) {
        log::info(kBackupKeysLogTarget, "No stored encryption key, generating a random one");
    } else if (*adopted == machine) {
        log::info(kBackupKeysLogTarget,
                  "General folder key is the machine key; generating a random one");
    } else {
        log::info(kBackupKeysLogTarget,
                  "Adopting the encryption key kept in the General data folder");
        chosen = *adopted;
    }
    if (!chosen) chosen = new_random_key();
    // The first step that fails leaves its errno; the later ones are skipped.
    errno = 0;
    bool stored_ok = chosen.has_value() && make_private_folder(own);
    const auto file = own / kKeyFileName;
    if (stored_ok && stored.state == KeyFileState::Invalid) stored_ok = move_damaged_key_aside(file);
    if (stored_ok) {
        // A new name is linked into place so that a key another process wrote first wins; the
        // machine key is replaced by renaming over it.
        stored_ok = replace ? platform::replace_secret_file(file, *chosen)
                            : platform::create_secret_file_once(file, *chosen);
    }
    const int store_error = stored_ok ? 0 : errno;
    const auto on_disk = read_key_file(own);
    if (!stored_ok && !replace && on_disk && *on_disk != machine) {
        // Another process made the key first: that one is used.
        return *on_disk;
    }
    if (!stored_ok || !on_disk || *on_disk != *chosen) {
        log::warn(kBackupKeysLogTarget, "Could not persist encryption key; new backups are paused");
        if (persist_error != nullptr) *persist_error = store_error;
        return machine;
    }
    return *on_disk;
}

std::string resolve_installation_key(const KeyPlaces& places, int* persist_error) {
    const auto machine = machine_key(places.computer_name, places.user_name);
    if (places.app_data_dir) {
        return load_installation_key(*places.app_data_dir,
                                     places.general_dir.value_or(*places.app_data_dir), machine,
                                     persist_error);
    }
    if (places.general_dir) {
        return load_installation_key(*places.general_dir, *places.general_dir, machine,
                                     persist_error);
    }
    log::warn(kBackupKeysLogTarget, "Could not access app data for key storage, using machine key");
    return machine;
}

std::string backup_key_tag(const BackupContext& context) {
    if (context.password_active && !context.keys.empty()) {
        return "password:" + context.keys.front().salt;
    }
    std::string input(kDeviceTagLabel);
    input += context.key;
    const auto digest = sha256(as_bytes(input));
    wipe(input);
    return "device:" + to_lower_hex(digest).substr(0, 16);
}

bool make_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    (void)platform::narrow_folder_to_owner(folder);
    return std::filesystem::is_directory(folder, error);
}

}  // namespace mt::services::backup
