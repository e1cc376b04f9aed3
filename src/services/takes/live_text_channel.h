#pragma once
// The live-typing channel of one take: it holds only the latest value. A send replaces what
// the receiver has not taken yet and wakes it; a send while no receiver exists is dropped; the
// receiver learns when the sender is gone.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace mt::services::takes {

// The whole text that should stand in the target now, and how many characters (code points)
// of the base it was built from.
struct LiveTextMessage {
    std::string text;
    std::uint64_t settled = 0;
    friend bool operator==(const LiveTextMessage&, const LiveTextMessage&) = default;
};

namespace detail {
struct LiveTextState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<LiveTextMessage> latest;
    bool sender_open = true;
    bool receiver_open = true;
};
}  // namespace detail

class LiveTextSender {
  public:
    LiveTextSender() = default;
    explicit LiveTextSender(std::shared_ptr<detail::LiveTextState> state) : state_(std::move(state)) {}
    LiveTextSender(LiveTextSender&&) noexcept = default;
    LiveTextSender& operator=(LiveTextSender&& other) noexcept {
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    ~LiveTextSender() { close(); }

    // False (and dropped) when no receiver exists.
    bool send(LiveTextMessage message) {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_open) return false;
        state_->latest = std::move(message);
        state_->changed.notify_all();
        return true;
    }
    bool receiver_exists() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_open;
    }
    // Closes the channel now, as dropping the sender does.
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_open = false;
            state_->changed.notify_all();
        }
        state_.reset();
    }

  private:
    std::shared_ptr<detail::LiveTextState> state_;
};

class LiveTextReceiver {
  public:
    LiveTextReceiver() = default;
    explicit LiveTextReceiver(std::shared_ptr<detail::LiveTextState> state) : state_(std::move(state)) {}
    LiveTextReceiver(LiveTextReceiver&&) noexcept = default;
    LiveTextReceiver& operator=(LiveTextReceiver&&) = delete;
    ~LiveTextReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_open = false;
    }

    // The latest value not yet taken, if any.
    std::optional<LiveTextMessage> try_take() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->latest, std::nullopt);
    }
    // Waits for a value; none once the sender is gone and nothing is left.
    std::optional<LiveTextMessage> wait_take() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->latest || !state_->sender_open; });
        return std::exchange(state_->latest, std::nullopt);
    }
    bool sender_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->sender_open;
    }

  private:
    std::shared_ptr<detail::LiveTextState> state_;
};

// An empty channel.
inline std::pair<LiveTextSender, LiveTextReceiver> live_text_channel() {
    auto state = std::make_shared<detail::LiveTextState>();
    return {LiveTextSender(state), LiveTextReceiver(state)};
}

}  // namespace mt::services::takes
