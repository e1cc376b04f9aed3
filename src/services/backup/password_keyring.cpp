/*
 * Stores the keys derived from the backup password as a JSON record written in hex in one file of
 * the app data folder. Loading undoes that in steps (read, check the UTF-8, decode the hex, parse,
 * check the members), and a failure after the read gives the damaged text. Setting or removing the
 * password loads the whole list, changes it in memory and writes the whole list back. The front
 * key is the current one, and the active flag alone says whether the password is on.
 */
#include "services/backup/password_keyring.h"

#include "base/logging.h"
#include "base/strict_json.h"
#include "base/text/unicode.h"
#include "platform/posix/secret_files.h"
#include "platform/posix/whole_file.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_keys.h"
#include "base/text/unicode.h"

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace mt::services::backup {

namespace {

constexpr std::string_view kFileName = ".backup_passwords";
constexpr std::string_view kPasswordKeyringLogTarget = "marrowtindle_lib::commands::storage";

std::expected<PasswordKeyring, std::string> damaged() {
    return std::unexpected(std::string(kKeyringDamagedText));
}

// Missing members keep their defaults, so an empty object gives an inactive keyring without keys.
// A member of the wrong type, or one entry without a text salt and key, rejects the whole record.
// Whether the texts are hex is not checked here.
std::optional<PasswordKeyring> keyring_from_json(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    PasswordKeyring keyring;
    if (const auto it = value.find("active"); it != value.end()) {
        if (!it->is_boolean()) return std::nullopt;
        keyring.active = it->get<bool>();
    }
    if (const auto it = value.find("keys"); it != value.end()) {
        if (!it->is_array()) return std::nullopt;
        for (const auto& entry : *it) {
            if (!entry.is_object()) return std::nullopt;
            const auto salt = entry.find("salt");
            const auto key = entry.find("key");
            if (salt == entry.end() || key == entry.end() || !salt->is_string() ||
                !key->is_string()) {
                return std::nullopt;
            }
            keyring.keys.push_back({salt->get<std::string>(), key->get<std::string>()});
        }
    }
    return keyring;
}

// Checks the front entry alone, since that is the current key: 32 key bytes are 64 hex digits, and
// the salt must decode to kSaltBytes. Older entries may be malformed without failing the load.
bool holds_usable_current_key(const PasswordKeyring& keyring) {
    if (keyring.keys.empty()) return false;
    const auto key = from_hex(keyring.keys.front().key);
    const auto salt = from_hex(keyring.keys.front().salt);
    return key && key->size() == 32 && salt && salt->size() == kSaltBytes;
}


}  // namespace

std::expected<PasswordKeyring, std::string> load_password_keyring(
    const std::optional<std::filesystem::path>& app_data_dir) {
    if (!app_data_dir) return std::unexpected(std::string(kKeyringUnreadableText));
    auto text = platform::read_whole_file(*app_data_dir / kFileName);
    if (!text) {
        // No file means that no password was saved, which is a normal, inactive keyring. Other
        // read faults stay errors, so a list that exists but cannot be read now is not taken for
        // an empty one.
        if (text.error() == platform::FileReadFault::Missing) return PasswordKeyring{};
        return std::unexpected(std::string(kKeyringUnreadableText));
    }
    if (!base::text::is_valid_utf8(*text)) return damaged();
    auto bytes = from_hex(base::text::trim_white_space(*text));
    // Each buffer holds key material, so it is wiped as soon as the next form has been made from
    // it, before any return that follows.
    wipe(*text);
    if (!bytes || bytes->empty()) return damaged();
    std::string json(bytes->begin(), bytes->end());
    wipe(*bytes);
    auto value = base::read_strict_json(json);
    wipe(json);
    if (!value) return damaged();
    auto keyring = keyring_from_json(*value);
    // An inactive keyring may be empty or have an unusable front key; an active one must have a
    // key to work with.
    if (!keyring || (keyring->active && !holds_usable_current_key(*keyring))) return damaged();
    return std::move(*keyring);
}

std::expected<PasswordKeyring, std::string> replace_damaged_keyring(
    const std::optional<std::filesystem::path>& app_data_dir) {
    auto keyring = load_password_keyring(app_data_dir);
    // The two kinds of failure are told apart by their text, so the damaged and unreadable texts
    // must stay different. An unreadable list is passed on as an error, which keeps set and remove
    // from overwriting its keys.
    if (!keyring && keyring.error() == kKeyringDamagedText) {
        log::warn(kPasswordKeyringLogTarget, "Replacing a damaged backup password list");
        return PasswordKeyring{};
    }
    return keyring;
}

std::expected<void, std::string> save_password_keyring(
    const std::optional<std::filesystem::path>& app_data_dir, const PasswordKeyring& keyring) {
    nlohmann::ordered_json value;
    value["active"] = keyring.active;
    value["keys"] = nlohmann::ordered_json::array();
    for (const auto& key : keyring.keys) {
        value["keys"].push_back({{"salt", key.salt}, {"key", key.key}});
    }
    auto json = value.dump();
    auto hex = to_lower_hex(as_bytes(json));
    wipe(json);
    if (!app_data_dir) return std::unexpected(std::string("The app data folder is not available."));
    std::error_code error;
    std::filesystem::create_directories(*app_data_dir, error);
    if (!error && !make_private_folder(*app_data_dir)) error = std::make_error_code(std::errc::not_a_directory);
    // The file is written only once the folder exists and is private. The errno value is read
    // straight after the failed call, and EIO stands in for zero, because a zero code would count
    // as success below.
    if (!error && !platform::replace_secret_file(*app_data_dir / kFileName, hex)) {
        error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    }
    wipe(hex);
    if (error) return std::unexpected("Could not save the backup password: " + error.message());
    return {};
}

std::expected<void, std::string> set_backup_password(
    const std::optional<std::filesystem::path>& app_data_dir, std::string_view password) {
    auto keyring = replace_damaged_keyring(app_data_dir);
    if (!keyring) return std::unexpected(std::move(keyring.error()));
    std::size_t characters = 0;
    for (const char c : password) {
        // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). An "é" is the bytes
        // C3 A9 and counts once, so eight of them pass as 8 characters although they take 16
        // bytes.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    if (characters < 8) {
        return std::unexpected(std::string("Use a backup password of at least 8 characters."));
    }
    auto salt = random_bytes(kSaltBytes);
    ScopedKey key;
    if (!salt || !pbkdf2_sha256(password, *salt, kPbkdf2Iterations, key.bytes)) {
        return std::unexpected("Could not save the backup password: no key could be derived");
    }
    // The new key goes in front to become the current one, and the older keys stay behind it: a
    // list [A] becomes [B, A].
    keyring->keys.insert(keyring->keys.begin(), PasswordKey{to_lower_hex(*salt),
                                                            to_lower_hex(key.bytes)});
    keyring->active = true;
    if (auto saved = save_password_keyring(app_data_dir, *keyring); !saved) return saved;
    log::info(kPasswordKeyringLogTarget, "Backup password set");
    return {};
}

std::expected<void, std::string> remove_backup_password(
    const std::optional<std::filesystem::path>& app_data_dir) {
    auto keyring = replace_damaged_keyring(app_data_dir);
    if (!keyring) return std::unexpected(std::move(keyring.error()));
    keyring->active = false;
    if (auto saved = save_password_keyring(app_data_dir, *keyring); !saved) return saved;
    log::info(kPasswordKeyringLogTarget, "Backup password turned off");
    return {};
}

}  // namespace mt::services::backup
