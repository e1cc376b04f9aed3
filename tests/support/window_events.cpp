/*
 * Reads a server-sent event stream on a thread of its own and keeps the names of the events it
 * carries. `mutex_` guards `open_` and `names_`: `listen` changes them and notifies `changed_`, on
 * which the constructor and `wait_for` sleep up to the event limit. Names are only ever appended,
 * so counts run from the start of the stream.
 */
#include "support/window_events.h"

#include "support/wait_limits.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

namespace mt::testing {

using namespace std::chrono_literals;

WindowEvents::WindowEvents(std::uint16_t port, std::string token) : client_("127.0.0.1", port) {
    client_.set_read_timeout(300s);
    thread_ = std::thread([this, token = std::move(token)] { listen(token); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kEventLimit, [this] { return open_; });
}

WindowEvents::~WindowEvents() {
    // Ends the blocking Get in `listen`; without it the join would wait for the stream to end by
    // itself.
    client_.stop();
    thread_.join();
}

bool WindowEvents::wait_for(const std::string& event, std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kEventLimit, [&] {
        return static_cast<std::size_t>(std::ranges::count(names_, event)) >= count;
    });
}

std::vector<std::string> WindowEvents::names() {
    std::lock_guard lock(mutex_);
    return names_;
}

void WindowEvents::listen(const std::string& token) {
    std::string pending;
    client_.Get("/events", {{"X-Window-Token", token}}, [&](const char* data, std::size_t size) {
        pending.append(data, size);
        // A chunk may hold several messages or part of one; an unfinished tail stays in `pending`
        // for the next chunk.
        for (auto end = pending.find("\n\n"); end != std::string::npos; end = pending.find("\n\n")) {
            const std::string message = pending.substr(0, end);
            pending.erase(0, end + 2);
            std::lock_guard lock(mutex_);
            open_ = true;  // the stream's first message is a comment
            if (message.starts_with("data: ")) {
                // Parsing without exceptions turns bad JSON into a discarded value, which is no
                // object and is skipped.
                const auto event = nlohmann::json::parse(message.substr(6), nullptr, false);
                if (event.is_object() && event.value("type", "") == "event") {
                    names_.push_back(event.value("event", ""));
                }
            }
            changed_.notify_all();
        }
        return true;
    });
    std::lock_guard lock(mutex_);
    open_ = true;  // a stream that never opened lets the constructor go too
    changed_.notify_all();
}

}  // namespace mt::testing
