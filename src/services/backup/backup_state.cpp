/*
 * Computes a SHA-256 fingerprint of a backup's content and keeps the outcome of the last run in a
 * small JSON file in the application data folder. The two record functions load the stored state,
 * change their own fields and write the whole file back. A state that cannot be read counts as
 * empty and a failed save is only logged, so neither stops the caller.
 */
#include "services/backup/backup_state.h"

#include "base/logging.h"
#include "base/strict_json.h"
#include "platform/posix/secret_files.h"
#include "platform/posix/whole_file.h"
#include "services/backup/backup_crypto.h"
#include "services/database/time_text.h"
#include "services/history/transcription_record_json.h"

#include <iterator>
#include <memory>

#include <openssl/evp.h>

namespace mt::services::backup {

namespace {

constexpr std::string_view kBackupStateLogTarget = "marrowtindle_lib::commands::storage";
constexpr std::string_view kStateFile = "icloud_backup_state.json";
constexpr const char* kMembers[] = {"last_signature", "last_backup_file", "last_success_at",
                                    "last_error", "last_error_at"};

// Runs parallel to kMembers: entry i here is stored under name i there. A new field needs an entry
// at the same position in both lists.
std::optional<std::string> BackupState::*const kFields[] = {
    &BackupState::last_signature, &BackupState::last_backup_file, &BackupState::last_success_at,
    &BackupState::last_error, &BackupState::last_error_at};

// Only an empty settings object counts as having no settings; null or another type is content. A
// list of seeded shortcuts that is present but empty does not count.
bool has_user_content(const BackupPayload& payload) {
    if (!payload.settings.is_object() || !payload.settings.empty()) return true;
    if (!payload.user_data) return false;
    const auto& user = *payload.user_data;
    // Packs count too, so that a change of packs alone is backed up.
    return !user.dictionary.empty() || !user.dictionary_deleted.empty() ||
           !user.shortcuts.empty() || !user.learned_corrections.empty() ||
           !user.vocab_sets.empty() || !user.voice_commands.empty() || !user.packs.empty() ||
           (user.shortcuts_seeded && !user.shortcuts_seeded->empty());
}

}  // namespace

std::string backup_content_signature(std::string_view key_tag, const BackupPayload& payload) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    const auto feed = [&](std::string_view bytes) {
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
    };
    feed(key_tag);
    // The length is given because a view built from "\0" alone would stop at the terminator and
    // feed nothing. The zero byte separates tag and history: without it, "ab" then "c" would hash
    // like "a" then "bc".
    feed(std::string_view("\0", 1));
    std::string text;
    serialize_transcription_records(text, payload.transcriptions);
    feed(text);
    if (has_user_content(payload)) {
        feed("\x01");
        // The replace handler substitutes invalid UTF-8, where the default would throw. Object
        // keys are dumped in sorted order, so their order in the source does not alter the
        // signature.
        feed(payload.settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (payload.user_data) feed(write_backup_user_data(*payload.user_data));
    }
    std::array<std::uint8_t, 32> digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return to_lower_hex(digest);
}

std::string state_time_text(std::chrono::system_clock::time_point now) {
    return format_utc_time(now);
}

// A missing or null member leaves its field unset, but a member of another type discards the whole
// state, including fields already read: a text signature followed by a numeric last_error gives an
// empty state.
BackupState read_backup_state(const std::filesystem::path& app_data_dir) {
    const auto text = platform::read_whole_file(app_data_dir / kStateFile);
    if (!text) return {};
    const auto value = base::read_strict_json(*text);
    if (!value || !value->is_object()) return {};
    BackupState state;
    for (std::size_t i = 0; i < std::size(kMembers); ++i) {
        const auto it = value->find(kMembers[i]);
        if (it == value->end() || it->is_null()) continue;
        if (!it->is_string()) return {};
        state.*kFields[i] = it->get<std::string>();
    }
    return state;
}

void write_backup_state(const std::filesystem::path& app_data_dir, const BackupState& state) {
    std::error_code ignored;
    std::filesystem::create_directories(app_data_dir, ignored);
    nlohmann::ordered_json value;
    // Unset fields are written as null, which the reader takes as unset again.
    for (std::size_t i = 0; i < std::size(kMembers); ++i) {
        const auto& field = state.*kFields[i];
        value[kMembers[i]] = field ? nlohmann::ordered_json(*field) : nlohmann::ordered_json();
    }
    if (auto saved = platform::replace_private_file(
            app_data_dir / kStateFile,
            value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        !saved) {
        log::warn(kBackupStateLogTarget, "Could not save backup state: {}", saved.error());
    }
}

void record_backup_success(const std::optional<std::filesystem::path>& app_data_dir,
                           const std::string& signature, const std::filesystem::path& file,
                           std::chrono::system_clock::time_point now) {
    if (!app_data_dir) return;
    auto state = read_backup_state(*app_data_dir);
    state.last_signature = signature;
    state.last_backup_file = file.string();
    state.last_success_at = state_time_text(now);
    // A success clears the earlier error, so an error in the file is always newer than the last
    // recorded success.
    state.last_error.reset();
    state.last_error_at.reset();
    write_backup_state(*app_data_dir, state);
}

// Leaves the signature, file and time of the last success as they were: a success at 10:00 and a
// failure at 11:00 are both on record afterwards.
void record_backup_error(const std::optional<std::filesystem::path>& app_data_dir,
                         const std::string& error, std::chrono::system_clock::time_point now) {
    if (!app_data_dir) return;
    auto state = read_backup_state(*app_data_dir);
    state.last_error = error;
    state.last_error_at = state_time_text(now);
    write_backup_state(*app_data_dir, state);
}

}  // namespace mt::services::backup
