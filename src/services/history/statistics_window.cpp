/*
 * Translates a requested number of days into the offsets the statistics queries use, and derives
 * speed and time saved from word counts and recording seconds. These are pure calculations without
 * shared state.
 */
#include "services/history/statistics_window.h"

#include <algorithm>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr double kTypingWordsPerMinute = 40.0;

// 7 days gives 6, because today is the seventh; 1, 0 and negative counts give 0.
std::int64_t offset_from_days(std::int32_t days) { return days >= 2 ? days - 1 : 0; }

}  // namespace

std::string day_offset_text(std::int64_t offset) { return fmt::format("-{} days", offset); }

std::optional<std::int64_t> dashboard_day_offset(std::optional<std::int32_t> days) {
    if (!days) return std::nullopt;
    return offset_from_days(*days);
}

std::int64_t hourly_day_offset(std::optional<std::int32_t> days) {
    return days ? offset_from_days(*days) : 0;
}

std::int64_t daily_day_offset(std::optional<std::int32_t> days) {
    return days ? offset_from_days(*days) : 364;
}

PreviousPeriod previous_period(std::int32_t days) {
    // Widened to 64 bits first, so doubling a large count cannot overflow. For 7 days the result
    // is 13, "-6 days" and true.
    const std::int64_t n = std::max<std::int64_t>(days, 1);
    if (days <= 1) return {2 * n - 1, day_offset_text(1), false};
    return {2 * n - 1, day_offset_text(n - 1), true};
}

double average_wpm(std::int64_t words, double recording_secs) {
    if (recording_secs > 0) return static_cast<double>(words) / (recording_secs / 60.0);
    return 0.0;
}

double time_saved_minutes(std::int64_t words, double recording_secs) {
    if (words <= 0) return 0.0;
    // 400 words take 10 minutes to type; with 120 seconds of recording, 8 are saved.
    return std::max(static_cast<double>(words) / kTypingWordsPerMinute - recording_secs / 60.0,
                    0.0);
}

}  // namespace mt::services
