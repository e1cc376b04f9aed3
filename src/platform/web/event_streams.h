#pragma once
// The open server-sent event streams, by window label. The back end's threads put messages in;
// each stream's connection is woken and takes them out, already in the wire form.

#include <cstdint>
#include <deque>
#include <functional>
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
    // Called, outside the streams' lock, whenever the stream has something new to take (a
    // message, or its end). Set once, after `open`.
    void set_waker(const std::shared_ptr<Stream>& stream, std::function<void()> wake);
    void close(const std::shared_ptr<Stream>& stream);
    // Ends every stream and refuses new messages.
    void shut_down();

    // Queues one message for every open stream of `label` (every stream when none); the number
    // of streams that got it.
    std::size_t send(std::optional<std::string_view> label, const nlohmann::ordered_json& message);

    // Whether a stream of `label` is open and not ended.
    bool connected(std::string_view label);

    // The stream's queued messages in the wire form: empty when none are queued, none when the
    // stream has ended.
    std::optional<std::string> take(const std::shared_ptr<Stream>& stream);

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Stream>> streams_;
    bool shut_down_ = false;
};

}  // namespace mt::platform::web
