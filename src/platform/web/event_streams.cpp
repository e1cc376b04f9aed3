/*
 * Fans messages out to one queue per connection, filled by sending threads and emptied by the
 * connection. open registers a stream, set_waker ties it to its connection, send queues the text
 * and wakes, and take empties the queue in one go. One mutex guards the list and the streams'
 * queues, flags and wakers. Wakers are called after the lock is released, so a waker may call take
 * without deadlock.
 */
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
    std::function<void()> wake;
};

std::shared_ptr<EventStreams::Stream> EventStreams::open(std::string label) {
    auto stream = std::make_shared<Stream>();
    stream->label = std::move(label);
    std::lock_guard lock(mutex_);
    // After shut_down a stream is handed out already ended and unlisted, so the first take tells
    // its reader to finish.
    if (shut_down_) {
        stream->ended = true;
    } else {
        streams_.push_back(stream);
    }
    return stream;
}

void EventStreams::set_waker(const std::shared_ptr<Stream>& stream, std::function<void()> wake) {
    {
        std::lock_guard lock(mutex_);
        stream->wake = wake;
    }
    // What arrived before the waker was set is taken now.
    if (wake) wake();
}

void EventStreams::close(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(mutex_);
    stream->ended = true;
    stream->wake = nullptr;
    // This drops the list's reference only; the caller's pointer stays valid, and take on it
    // answers none.
    std::erase(streams_, stream);
}

bool EventStreams::connected(std::string_view label) {
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(streams_, [&](const auto& s) { return s->label == label && !s->ended; });
}

void EventStreams::shut_down() {
    std::vector<std::function<void()>> wakers;
    {
        std::lock_guard lock(mutex_);
        shut_down_ = true;
        for (auto& s : streams_) {
            s->ended = true;
            if (s->wake) wakers.push_back(s->wake);
        }
        streams_.clear();
    }
    for (auto& wake : wakers) wake();
}

std::size_t EventStreams::send(std::optional<std::string_view> label,
                               const nlohmann::ordered_json& message) {
    // Invalid UTF-8 in a text is replaced rather than failing the whole message.
    std::string wire =
        "data: " + message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
        "\n\n";
    std::size_t delivered = 0;
    std::vector<std::function<void()>> wakers;
    {
        std::lock_guard lock(mutex_);
        for (auto& s : streams_) {
            if (label && s->label != *label) continue;
            if (s->queue.size() >= kMaxQueuedMessages) {
                // The stream stays listed until close and is still woken below, so that its reader
                // learns of the end through take.
                s->ended = true;
            } else {
                s->queue.push_back(wire);
                ++delivered;
            }
            if (s->wake) wakers.push_back(s->wake);
        }
    }
    for (auto& wake : wakers) wake();
    return delivered;
}

std::optional<std::string> EventStreams::take(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(mutex_);
    // Tested before the queue, so messages still waiting when a stream ends are not handed out.
    if (stream->ended) return std::nullopt;
    std::string out;
    while (!stream->queue.empty()) {
        out += stream->queue.front();
        stream->queue.pop_front();
    }
    return out;
}

}  // namespace mt::platform::web
