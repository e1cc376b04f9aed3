#pragma once
// The day windows of the usage statistics and the two derived figures. A window of N days is
// today's local calendar day and the N - 1 local days before it; its start is bound to the
// statements as a day-offset text such as "-6 days".

#include <cstdint>
#include <optional>
#include <string>

namespace mt::services {

// "-{offset} days".
std::string day_offset_text(std::int64_t offset);

// Dashboard and top applications: none when `days` is absent (all time); days - 1 from 2 days
// on, otherwise 0.
std::optional<std::int64_t> dashboard_day_offset(std::optional<std::int32_t> days);

// Hourly activity: days - 1 from 2 days on, otherwise 0 (also when absent: today only).
std::int64_t hourly_day_offset(std::optional<std::int32_t> days);

// Daily activity: like the dashboard, but 364 when absent (today and the 364 days before).
std::int64_t daily_day_offset(std::optional<std::int32_t> days);

// The N days just before the current window of N days (N = days, at least 1).
struct PreviousPeriod {
    std::int64_t start_offset;  // 2N - 1, from local midnight
    std::string end_offset;     // "-1 days" for one day, else "-{N-1} days"
    // One day ends at the present time of day one day ago (today so far against yesterday up
    // to the same time); longer periods end at local midnight.
    bool end_at_start_of_day;
};
PreviousPeriod previous_period(std::int32_t days);

// Words a minute of recording: 0 without recording seconds.
double average_wpm(std::int64_t words, double recording_secs);

// Minutes saved against typing at 40 words a minute, never below 0; 0 without words.
double time_saved_minutes(std::int64_t words, double recording_secs);

}  // namespace mt::services
