#pragma once
// Times as the database stores them: RFC 3339 text in UTC with the offset "+00:00" and the
// fewest of 0, 3, 6 or 9 fractional digits that hold the time exactly, so that text order is
// time order.

#include <chrono>
#include <string>

namespace mt::services {

std::string format_utc_time(std::chrono::system_clock::time_point time);

}  // namespace mt::services
