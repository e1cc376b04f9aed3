#pragma once
// An application event log that tests fill with event XML, newest first, and can make slow,
// failing or hanging.

#include "platform/event_log.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform::sim {

struct SimEventLogState {
    std::mutex mutex;
    std::vector<std::string> events;  // XML, newest first
    std::optional<std::uint32_t> query_error;
    std::optional<std::uint32_t> next_error;
    // Each next() call waits this long before answering (a damaged, slow log).
    std::chrono::milliseconds next_delay{0};
    // The query itself waits this long (a log service that hangs).
    std::chrono::milliseconds query_delay{0};
    std::string last_query;
    std::string last_channel;
    std::atomic<int> next_calls{0};
};

class SimEventLog final : public EventLog {
  public:
    SimEventLog() : state_(std::make_shared<SimEventLogState>()) {}
    SimEventLogState& state() { return *state_; }

    std::expected<std::unique_ptr<EventQuery>, std::uint32_t> query_newest_first(
        std::string_view channel, std::string_view xpath) override;
    std::string error_text(std::uint32_t code) const override;

  private:
    std::shared_ptr<SimEventLogState> state_;
};

}  // namespace mt::platform::sim
