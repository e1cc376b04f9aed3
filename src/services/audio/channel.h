#pragma once
// An unbounded channel between threads with one sender and one receiver. Either end notices
// when the other is gone: a send to a dropped receiver fails, and a receive after the sender
// was dropped (with nothing left queued) answers closed. Timed receives measure their limit on
// the task scheduler's clock, so tests move it by hand.

#include "base/task_scheduler.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace mt::services::audio {

struct TimedOut {};
struct ChannelClosed {};

template <class T>
class Channel {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<T> items;
        bool sender_open = true;
        bool receiver_open = true;
    };

  public:
    class Sender {
      public:
        Sender() = default;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            close();
            state_ = std::move(other.state_);
            return *this;
        }
        ~Sender() { close(); }

        // False when the receiver is gone (the value is dropped).
        bool send(T value) {
            if (!state_) return false;
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_open) return false;
            state_->items.push_back(std::move(value));
            state_->changed.notify_all();
            return true;
        }

      private:
        void close() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            state_->sender_open = false;
            state_->changed.notify_all();
        }
        std::shared_ptr<State> state_;
    };

    class Receiver {
      public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept {
            close();
            state_ = std::move(other.state_);
            return *this;
        }
        ~Receiver() { close(); }

        // The next value; none once the sender is gone and nothing is queued.
        std::optional<T> receive() {
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock,
                                 [&] { return !state_->items.empty() || !state_->sender_open; });
            return pop();
        }

        // The next value, or TimedOut once `limit` has passed, or ChannelClosed.
        std::variant<T, TimedOut, ChannelClosed> receive_within(base::TaskScheduler& tasks,
                                                                std::chrono::nanoseconds limit) {
            auto expired = std::make_shared<bool>(false);
            tasks.spawn_after(limit, [state = state_, expired] {
                std::lock_guard lock(state->mutex);
                *expired = true;
                state->changed.notify_all();
            });
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock, [&] {
                return !state_->items.empty() || !state_->sender_open || *expired;
            });
            if (auto value = pop()) return std::move(*value);
            if (!state_->sender_open) return ChannelClosed{};
            return TimedOut{};
        }

      private:
        std::optional<T> pop() {
            if (state_->items.empty()) return std::nullopt;
            T value = std::move(state_->items.front());
            state_->items.pop_front();
            return value;
        }
        void close() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            state_->receiver_open = false;
            state_->items.clear();
        }
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace mt::services::audio
