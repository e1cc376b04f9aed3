#pragma once
// The open server-sent event streams, by window label. The back end's threads put messages in;
// each stream's HTTP worker takes them out and writes them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::platform::web {

class EventStreams {
  public:
    struct Stream;

    // A new stream for `label`; it receives what is sent from now on.
    std::shared_ptr<Stream> open(std::string label);
    void close(const std::shared_ptr<Stream>& stream);
    // Ends every stream and refuses new messages.
    void shut_down();

    // Queues one message for every open stream of `label` (every stream when none); the number
    // of streams that got it.
    std::size_t send(std::optional<std::string_view> label, const nlohmann::ordered_json& message);

    // Waits up to `wait` for the stream's queued messages, already in the wire form. Empty when
    // the time ran out; none when the stream has ended.
    std::optional<std::string> next(const std::shared_ptr<Stream>& stream,
                                    std::chrono::milliseconds wait);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Stream>> streams_;
    bool shut_down_ = false;
};

}  // namespace mt::platform::web
