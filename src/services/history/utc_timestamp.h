#pragma once
// The time stamps the history and the audit log store: UTC in RFC 3339 with the offset written
// "+00:00" and the fraction of the second in 3, 6 or 9 digits, the fewest that hold the clock's
// nanoseconds exactly, none at all when they are zero. Stored times are compared as text, so
// every writer must use exactly this form.

#include <chrono>
#include <string>

namespace mt::services {

std::string format_utc_timestamp(std::chrono::system_clock::time_point time);

// The current time in the form above.
std::string utc_timestamp_now();

}  // namespace mt::services
