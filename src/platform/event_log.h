#pragma once
// The system's application event log, read-only: a query over one channel returns event
// handles in batches, and each event is rendered as its XML text. Failures are the system's
// error codes, told as text by error_text().

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mt::platform {

inline constexpr std::uint32_t kEventLogTimeout = 0x800705B4;        // ERROR_TIMEOUT
inline constexpr std::uint32_t kEventLogNoMoreItems = 0x80070103;    // ERROR_NO_MORE_ITEMS
inline constexpr std::uint32_t kEventLogBufferTooSmall = 0x8007007A; // ERROR_INSUFFICIENT_BUFFER

class LoggedEvent {
  public:
    virtual ~LoggedEvent() = default;
    // Renders the event's XML as UTF-16 into `buffer` (`capacity` bytes). Success gives the
    // bytes used; kEventLogBufferTooSmall comes with the bytes needed in `needed`.
    virtual std::expected<std::size_t, std::uint32_t> render_xml(char16_t* buffer,
                                                                 std::size_t capacity,
                                                                 std::size_t& needed) = 0;
};

class EventQuery {
  public:
    virtual ~EventQuery() = default;
    // Up to `count` further events, waiting at most `timeout`.
    virtual std::expected<std::vector<std::unique_ptr<LoggedEvent>>, std::uint32_t> next(
        std::size_t count, std::chrono::milliseconds timeout) = 0;
};

class EventLog {
  public:
    virtual ~EventLog() = default;
    // Newest events first.
    virtual std::expected<std::unique_ptr<EventQuery>, std::uint32_t> query_newest_first(
        std::string_view channel, std::string_view xpath) = 0;
    // The system's message for a code, trailing white space removed; empty when it has none.
    virtual std::string error_text(std::uint32_t code) const = 0;
};

}  // namespace mt::platform
