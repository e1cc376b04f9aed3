#pragma once
// Read-only queries over the history: usage totals over a window of local days, the newest
// records, and the current and best runs of consecutive local days with dictated words.

#include "services/database/database_error.h"
#include "services/database/statement.h"
#include "services/database/stored_records.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::services {

class Database;

// Dictation is measured against typing at this many words a minute.
inline constexpr double kTypingWordsPerMinute = 40.0;

struct DashboardStats {
    std::int64_t total_words = 0;
    std::int64_t total_duration_ms = 0;
    double total_recording_secs = 0.0;
    double average_wpm = 0.0;
    double time_saved_minutes = 0.0;
    std::int64_t active_days_streak = 0;
    std::int64_t best_streak = 0;
    std::int64_t active_days = 0;
    std::int64_t total_sessions = 0;
    friend bool operator==(const DashboardStats&, const DashboardStats&) = default;
};

struct DayStreaks {
    std::int64_t current = 0;
    std::int64_t best = 0;
    friend bool operator==(const DayStreaks&, const DayStreaks&) = default;
};

// Totals over today and the days-1 local days before it (any value below 1 meaning today
// alone), or over all history without `days`. The streaks always cover all history.
std::expected<DashboardStats, DatabaseError> query_usage_totals(Database& database,
                                                                std::optional<std::int32_t> days);

// The newest records first; a negative limit means every record.
std::expected<std::vector<TranscriptionRecord>, DatabaseError> list_recent_transcriptions(
    Database& database, std::int32_t limit);
// The running statement of list_recent_transcriptions, for a caller that takes its rows one at
// a time (through map_transcription_row).
std::expected<Statement, DatabaseError> query_recent_transcriptions(Database& database,
                                                                    std::int32_t limit);

// Notes the application a dictation was pasted into; answers the number of changed rows.
std::expected<std::int64_t, DatabaseError> update_transcription_target_app(
    Database& database, std::string_view record_id, std::string_view app_name);

// The current run counts while its last day is today or yesterday; dates after today are
// ignored, unreadable dates skipped.
std::expected<DayStreaks, DatabaseError> compute_streaks(Database& database);

}  // namespace mt::services
