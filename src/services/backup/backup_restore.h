#pragma once
// The parts of a restore that work on the database: the history stored record by record, the
// text of a partly failed history, and the reply of a restore that went through.

#include "services/database/database.h"
#include "services/database/stored_records.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::backup {

struct HistoryRestore {
    std::uint64_t stored = 0;
    std::vector<std::pair<std::string, std::string>> failed;  // id, error text
};

// Stores each record as upsert_transcription does, in order, through one prepared statement.
// Every record has its own outcome (a savepoint each) inside transactions of kHistoryBatch
// records, so a failing record is rolled back alone and listed, and the others stay. The caller
// holds the database lock.
inline constexpr std::size_t kHistoryBatch = 1000;
HistoryRestore restore_history(Database& database, const std::vector<TranscriptionRecord>& records);

// "Restored {} of {} transcriptions. {} could not be restored: {}{}." naming the first five.
std::string history_failure_text(const HistoryRestore& history);

struct RestoreSummary {
    std::uint64_t transcriptions = 0;
    std::uint64_t dictionary = 0;
    std::uint64_t shortcuts = 0;
    std::uint64_t learned_corrections = 0;
    std::uint64_t voice_commands = 0;
    nlohmann::json settings;  // an object with members, else null
};

// The backup's settings when they are an object with at least one member, else null.
nlohmann::json restored_settings(const nlohmann::json& settings);

}  // namespace mt::services::backup
