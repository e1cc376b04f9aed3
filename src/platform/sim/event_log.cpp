/*
 * Plays an event log back from state that a test fills in. A query checks for a scripted error and
 * then hands out a cursor over the shared events; each batch turns the next stored strings into
 * events that render themselves into the caller's buffer. The log and its queries hold the same
 * state by shared pointer, so a query stays usable after the log is gone and sees changes made
 * meanwhile. Delays are copied under the mutex but slept without it, so a test can still change
 * the state during a wait.
 */
#include "platform/sim/event_log.h"

#include "platform/registry_values.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

namespace mt::platform::sim {

namespace {

class SimLoggedEvent final : public LoggedEvent {
  public:
    explicit SimLoggedEvent(std::u16string xml) : xml_(std::move(xml)) {}

    // Sizes are in bytes although the buffer is of char16_t: 10 units need 20. `needed` is set
    // before the check, so a caller refused for space learns what to allocate.
    std::expected<std::size_t, std::uint32_t> render_xml(char16_t* buffer, std::size_t capacity,
                                                         std::size_t& needed) override {
        needed = xml_.size() * sizeof(char16_t);
        if (needed > capacity) return std::unexpected(kEventLogBufferTooSmall);
        std::copy(xml_.begin(), xml_.end(), buffer);
        return needed;
    }

  private:
    std::u16string xml_;  // with the terminator, as the system renders it
};

class SimEventQuery final : public EventQuery {
  public:
    explicit SimEventQuery(std::shared_ptr<SimEventLogState> state) : state_(std::move(state)) {}

    std::expected<std::vector<std::unique_ptr<LoggedEvent>>, std::uint32_t> next(
        std::size_t count, std::chrono::milliseconds timeout) override {
        ++state_->next_calls;
        std::chrono::milliseconds delay;
        {
            std::lock_guard lock(state_->mutex);
            delay = state_->next_delay;
        }
        if (delay.count() > 0) {
            // Sleeps no longer than the caller's limit: a 50 ms delay with a 20 ms timeout sleeps
            // 20 ms and times out. The cursor has not moved, so a later call resumes at the same
            // event.
            std::this_thread::sleep_for(std::min(delay, timeout));
            if (delay >= timeout) return std::unexpected(kEventLogTimeout);
        }
        std::lock_guard lock(state_->mutex);
        // A scripted error wins over the end of the log.
        if (state_->next_error) return std::unexpected(*state_->next_error);
        if (position_ >= state_->events.size()) return std::unexpected(kEventLogNoMoreItems);
        std::vector<std::unique_ptr<LoggedEvent>> batch;
        // With five events and a count of two, the batches hold 2, 2 and 1; the next call reports
        // no more items.
        for (; batch.size() < count && position_ < state_->events.size(); ++position_) {
            batch.push_back(
                std::make_unique<SimLoggedEvent>(registry_string_data(state_->events[position_])));
        }
        return batch;
    }

  private:
    std::shared_ptr<SimEventLogState> state_;
    std::size_t position_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<EventQuery>, std::uint32_t> SimEventLog::query_newest_first(
    std::string_view channel, std::string_view xpath) {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(state_->mutex);
        delay = state_->query_delay;
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(state_->mutex);
    // Recorded before the error check, so a failed query can be inspected too. The xpath filters
    // nothing here.
    state_->last_channel = std::string(channel);
    state_->last_query = std::string(xpath);
    if (state_->query_error) return std::unexpected(*state_->query_error);
    return std::make_unique<SimEventQuery>(state_);
}

std::string SimEventLog::error_text(std::uint32_t code) const {
    if (code == 0x800706BA) return "The RPC server is unavailable.";
    return fmt::format("Simulated event-log error 0x{:08X}.", code);
}

}  // namespace mt::platform::sim
