/*
 * Writes the usage figures as JSON at the end of a string the caller supplies. Single results
 * become one object, and lists become an array with one object for each entry. Nothing is
 * calculated here: the values come ready-made in the structs, and the chained calls fix the names
 * and order of the keys.
 */
#include "services/history/statistics_json.h"

#include "base/json_writer.h"

namespace mt::services {
// The keys here are "words" and "sessions", without the "total_" prefix the dashboard and period
// objects use, so a reader of one shape cannot be pointed at the other unchanged.
void write_today_stats_json(std::string& out, const TodayStats& stats) {
    base::JsonObjectWriter(out)
        .integer("words", stats.words)
        .integer("sessions", stats.sessions)
        .number("time_saved_minutes", stats.time_saved_minutes);
}

// Length appears twice in different units, total_duration_ms in milliseconds and
// total_recording_secs in seconds. They are separate fields, and neither is converted from the
// other here.
void write_dashboard_stats_json(std::string& out, const DashboardStats& stats) {
    base::JsonObjectWriter(out)
        .integer("total_words", stats.total_words)
        .integer("total_duration_ms", stats.total_duration_ms)
        .number("total_recording_secs", stats.total_recording_secs)
        .number("average_wpm", stats.average_wpm)
        .number("time_saved_minutes", stats.time_saved_minutes)
        .integer("active_days_streak", stats.active_days_streak)
        .integer("best_streak", stats.best_streak)
        .integer("active_days", stats.active_days)
        .integer("total_sessions", stats.total_sessions);
}

// Its five keys also appear in the dashboard object under the same names, but in a different
// order: total_sessions comes second here and last there.
void write_period_stats_json(std::string& out, const PeriodStats& stats) {
    base::JsonObjectWriter(out)
        .integer("total_words", stats.total_words)
        .integer("total_sessions", stats.total_sessions)
        .number("total_recording_secs", stats.total_recording_secs)
        .number("average_wpm", stats.average_wpm)
        .number("time_saved_minutes", stats.time_saved_minutes);
}

void serialize_hourly_activity(std::string& out, const std::vector<HourlyActivity>& entries) {
    // The lambda captures nothing and writes to the string it is handed, so append_json_array
    // decides where each object goes.
    base::append_json_array(out, entries, [](std::string& o, const HourlyActivity& e) {
        base::JsonObjectWriter(o)
            .text("date", e.date)
            .integer("hour", e.hour)
            .integer("word_count", e.word_count)
            .integer("session_count", e.session_count)
            .number("recording_secs", e.recording_secs);
    });
}

// Same keys as an hourly entry except "hour", since one entry stands for a whole date.
void serialize_daily_activity(std::string& out, const std::vector<DailyActivity>& entries) {
    base::append_json_array(out, entries, [](std::string& o, const DailyActivity& e) {
        base::JsonObjectWriter(o)
            .text("date", e.date)
            .integer("word_count", e.word_count)
            .integer("session_count", e.session_count)
            .number("recording_secs", e.recording_secs);
    });
}

// Entries are identified by app_name instead of a date and carry no recording time.
void serialize_app_usage(std::string& out, const std::vector<AppUsage>& entries) {
    base::append_json_array(out, entries, [](std::string& o, const AppUsage& e) {
        base::JsonObjectWriter(o)
            .text("app_name", e.app_name)
            .integer("word_count", e.word_count)
            .integer("session_count", e.session_count);
    });
}

void write_history_stats_json(std::string& out, const HistoryStats& stats) {
    base::JsonObjectWriter(out)
        .integer("total_count", stats.total_count)
        .integer("total_words", stats.total_words)
        .integer("total_duration_ms", stats.total_duration_ms)
        .integer("favorites_count", stats.favorites_count);
}

}  // namespace mt::services
