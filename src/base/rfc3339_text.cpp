#include "base/rfc3339_text.h"

#include <ctime>

namespace mt::base {

namespace {

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
CivilDate civil_from_days(std::int64_t days) noexcept {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned month_index = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const unsigned month = month_index < 10 ? month_index + 3 : month_index - 9;
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
    return {year, month, day};
}

void put_digits(Rfc3339Text& out, std::uint64_t value, int width) noexcept {
    for (int i = width - 1; i >= 0; --i) {
        out.bytes[out.size + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.size += static_cast<std::size_t>(width);
}

void put_char(Rfc3339Text& out, char c) noexcept { out.bytes[out.size++] = c; }

}  // namespace

bool format_rfc3339(std::int64_t unix_seconds, std::uint32_t nanoseconds,
                    std::optional<std::int32_t> utc_offset_seconds, FractionDigits fraction,
                    Rfc3339Text& out) noexcept {
    out.size = 0;
    constexpr std::int64_t kLimit = 400000LL * 366 * 86400;  // keeps the arithmetic in range
    if (unix_seconds > kLimit || unix_seconds < -kLimit || nanoseconds > 999'999'999) return false;
    const std::int64_t shown = unix_seconds + utc_offset_seconds.value_or(0);
    std::int64_t days = shown / 86400;
    std::int64_t second_of_day = shown % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    if (date.year < 0 || date.year > 9999) return false;

    put_digits(out, static_cast<std::uint64_t>(date.year), 4);
    put_char(out, '-');
    put_digits(out, date.month, 2);
    put_char(out, '-');
    put_digits(out, date.day, 2);
    put_char(out, 'T');
    put_digits(out, static_cast<std::uint64_t>(second_of_day / 3600), 2);
    put_char(out, ':');
    put_digits(out, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
    put_char(out, ':');
    put_digits(out, static_cast<std::uint64_t>(second_of_day % 60), 2);

    if (fraction == FractionDigits::Fewest && nanoseconds != 0) {
        put_char(out, '.');
        if (nanoseconds % 1'000'000 == 0) {
            put_digits(out, nanoseconds / 1'000'000, 3);
        } else if (nanoseconds % 1'000 == 0) {
            put_digits(out, nanoseconds / 1'000, 6);
        } else {
            put_digits(out, nanoseconds, 9);
        }
    }

    if (!utc_offset_seconds) {
        put_char(out, 'Z');
        return true;
    }
    std::int32_t offset = *utc_offset_seconds;
    put_char(out, offset < 0 ? '-' : '+');
    if (offset < 0) offset = -offset;
    put_digits(out, static_cast<std::uint64_t>(offset / 3600), 2);
    put_char(out, ':');
    put_digits(out, static_cast<std::uint64_t>(offset / 60 % 60), 2);
    return true;
}

std::int32_t local_utc_offset_seconds(std::int64_t unix_seconds) noexcept {
    const auto time = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

}  // namespace mt::base
