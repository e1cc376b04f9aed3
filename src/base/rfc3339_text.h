#pragma once
// RFC 3339 time texts built by plain arithmetic, without locale or allocation, so that the
// panic report can use them from a signal handler.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mt::base {

enum class FractionDigits {
    None,    // whole seconds only
    Fewest,  // 0, 3, 6 or 9 digits: the fewest that hold the time exactly
};

struct Rfc3339Text {
    char bytes[48] = {};
    std::size_t size = 0;
    std::string_view view() const noexcept { return {bytes, size}; }
};

// Formats `unix_seconds` + `nanoseconds`, shown at `utc_offset_seconds` from UTC ("Z" when the
// offset is absent, "+HH:MM" otherwise). False when the year falls outside 0000..9999.
bool format_rfc3339(std::int64_t unix_seconds, std::uint32_t nanoseconds,
                    std::optional<std::int32_t> utc_offset_seconds, FractionDigits fraction,
                    Rfc3339Text& out) noexcept;

// The local time zone's offset from UTC at that instant, in seconds.
std::int32_t local_utc_offset_seconds(std::int64_t unix_seconds) noexcept;

}  // namespace mt::base
