#pragma once
// The support report's text: thirteen sections in a fixed order, written from one filled
// SupportReportInputs and passed through the privacy filter as a whole.

#include "services/support/support_report_inputs.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mt::services {

inline constexpr int kEventLogDays = 14;
inline constexpr std::size_t kAppLogLines = 400;

// The finished, filtered report.
std::string format_support_report(const SupportReportInputs& inputs);

// "Marrowtindle-support-report-<local date>.txt".
std::string support_report_file_name(std::int64_t made_at);

// "%Y-%m-%d %H:%M UTC", or "unknown time".
std::string format_report_time(std::int64_t unix_seconds);

// "base" in any letter case becomes "engine-light"; other names stay.
std::string neutral_engine_label(std::string_view name);

void push_report_line(std::string& report, std::string_view label, std::string_view value);

}  // namespace mt::services
