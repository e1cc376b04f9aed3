#include "platform/web/event_streams.h"

#include <algorithm>

namespace mt::platform::web {
namespace {

// A page that stops reading loses its stream rather than the program its memory; the page's
// bridge connects again.
constexpr std::size_t kMaxQueuedMessages = 4096;

}  // namespace

struct EventStreams::Stream {
    std::string label;
    std::deque<std::string> queue;
    bool ended = false;
};

std::shared_ptr<EventStreams::Stream> EventStreams::open(std::string label) {
    auto stream = std::make_shared<Stream>();
    stream->label = std::move(label);
    std::lock_guard lock(mutex_);
    if (shut_down_) {
        stream->ended = true;
    } else {
        streams_.push_back(stream);
    }
    return stream;
}

void EventStreams::close(const std::shared_ptr<Stream>& stream) {
    {
        std::lock_guard lock(mutex_);
        stream->ended = true;
        std::erase(streams_, stream);
    }
    changed_.notify_all();
}

void EventStreams::shut_down() {
    {
        std::lock_guard lock(mutex_);
        shut_down_ = true;
        for (auto& s : streams_) s->ended = true;
        streams_.clear();
    }
    changed_.notify_all();
}

std::size_t EventStreams::send(std::optional<std::string_view> label,
                               const nlohmann::ordered_json& message) {
    // Invalid UTF-8 in a text is replaced rather than failing the whole message.
    std::string wire =
        "data: " + message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
        "\n\n";
    std::size_t delivered = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& s : streams_) {
            if (label && s->label != *label) continue;
            if (s->queue.size() >= kMaxQueuedMessages) {
                s->ended = true;
                continue;
            }
            s->queue.push_back(wire);
            ++delivered;
        }
    }
    changed_.notify_all();
    return delivered;
}

std::optional<std::string> EventStreams::next(const std::shared_ptr<Stream>& stream,
                                              std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return stream->ended || !stream->queue.empty(); });
    if (stream->ended) return std::nullopt;
    std::string out;
    while (!stream->queue.empty()) {
        out += stream->queue.front();
        stream->queue.pop_front();
    }
    return out;
}

}  // namespace mt::platform::web
