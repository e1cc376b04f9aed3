/*
 * Turns a clock time into UTC text by splitting it into whole seconds and a nanosecond remainder,
 * then adding the shortest exact fraction.
 */
#include "services/database/time_text.h"

#include <ctime>

#include <fmt/format.h>

namespace mt::services {

std::string format_utc_time(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    auto whole_seconds = duration_cast<seconds>(since_epoch);
    auto nanos = (since_epoch - whole_seconds).count();
    // duration_cast rounds toward zero, so times before 1970 leave a negative remainder: -0.25 s
    // becomes second -1 plus 750,000,000 ns.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        whole_seconds -= seconds(1);
    }
    const std::time_t t = whole_seconds.count();
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::string text =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                    utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // 120,000,000 ns gives ".120", 1,500,000 ns gives ".001500", and 0 gives no fraction.
    if (nanos % 1'000'000 == 0) {
        if (nanos != 0) text += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        text += fmt::format(".{:06}", nanos / 1'000);
    } else {
        text += fmt::format(".{:09}", nanos);
    }
    text += "+00:00";
    return text;
}

}  // namespace mt::services
