#pragma once
// Readers of the records a backup's user data carries. Each takes one element of its list as a
// parsed value: an object with its keys in any order (unknown keys skipped), or an array of its
// values in field order whose trailing defaulted values may be left off. Types are never
// converted; the error names the cause ("missing field `term`").

#include "services/database/stored_records.h"

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace mt::services::backup {

std::expected<DictionaryTerm, std::string> read_dictionary_term(const nlohmann::json& value);
std::expected<DeletedPreloadedTerm, std::string> read_deleted_preloaded_term(
    const nlohmann::json& value);
std::expected<ExpanderSnippet, std::string> read_expander_snippet(const nlohmann::json& value);
std::expected<SeededShortcut, std::string> read_seeded_shortcut(const nlohmann::json& value);
std::expected<CorrectionCandidate, std::string> read_correction_candidate(
    const nlohmann::json& value);
std::expected<VocabSet, std::string> read_vocab_set(const nlohmann::json& value);
std::expected<VoiceCommand, std::string> read_backup_voice_command(const nlohmann::json& value);
std::expected<BackupPack, std::string> read_backup_pack(const nlohmann::json& value);

}  // namespace mt::services::backup
