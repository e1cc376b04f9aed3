#pragma once
// What a backup holds once decrypted: the whole history, the main window's settings record and
// the user's own data, gathered from the database and written as one compact JSON document.

#include "services/database/database.h"
#include "services/database/stored_records.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::backup {

struct BackupUserData {
    std::vector<DictionaryTerm> dictionary;
    std::vector<DeletedPreloadedTerm> dictionary_deleted;
    std::vector<ExpanderSnippet> shortcuts;
    std::optional<std::vector<SeededShortcut>> shortcuts_seeded;
    std::vector<CorrectionCandidate> learned_corrections;
    std::vector<VocabSet> vocab_sets;
    std::vector<VoiceCommand> voice_commands;
    std::vector<BackupPack> packs;
};

struct BackupPayload {
    std::vector<TranscriptionRecord> transcriptions;
    nlohmann::json settings = nlohmann::json::object();  // objects keep their keys sorted
    std::optional<BackupUserData> user_data;
};

struct BackupData {
    std::uint32_t version = 1;
    std::string created_at;
    BackupPayload payload;
};

inline constexpr std::string_view kBackupSettingsKey = "backup_settings";

// Reads the payload; the caller holds the database lock. The error is "Could not read …: {}".
std::expected<BackupPayload, std::string> build_backup_payload(Database& database);

// The compact JSON of the document, members in their fixed order.
std::string write_backup_data(const BackupData& data);

// The compact JSON of the user-data record alone.
std::string write_backup_user_data(const BackupUserData& user);

// Stores the settings record as compact JSON with sorted keys.
std::expected<void, std::string> store_backup_settings(Database& database,
                                                       const nlohmann::json& settings);

// The current UTC time as RFC 3339 text with milliseconds and "+00:00".
std::string backup_time_text(std::chrono::system_clock::time_point now);

}  // namespace mt::services::backup
