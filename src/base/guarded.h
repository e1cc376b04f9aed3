#pragma once
// A value behind its own lock: the building block of the shared application state, where every
// cell is locked on its own and nothing locks the whole record. The lock is a timed one, so a
// waiter with a limit sleeps on the lock itself and has it the moment it is released. A wait for
// a lock held elsewhere is told to the pool of the waiting thread (blocking_wait.h).

#include "base/blocking_wait.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mt::base {

template <class T>
class Guarded {
  public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    // Holds the lock for as long as the handle lives.
    class Locked {
      public:
        explicit Locked(Guarded& owner) : lock_(owner.held()), value_(owner.value_) {}
        Locked(Guarded& owner, std::unique_lock<std::timed_mutex> held)
            : lock_(std::move(held)), value_(owner.value_) {}
        T& operator*() noexcept { return value_; }
        T* operator->() noexcept { return &value_; }

      private:
        std::unique_lock<std::timed_mutex> lock_;
        T& value_;
    };

    Locked lock() { return Locked(*this); }

    // The lock when it is free now; none while someone else holds it.
    std::optional<Locked> try_lock() {
        std::unique_lock<std::timed_mutex> held(mutex_, std::try_to_lock);
        if (!held.owns_lock()) return std::nullopt;
        return std::optional<Locked>(std::in_place, *this, std::move(held));
    }

    // The lock once it is free, waiting at most `limit` on the waiter's clock; none after that.
    // The waiter (a task scheduler) decides how to wait: the program blocks on the lock, tests
    // on a fake clock try it in steps of their own time.
    template <class Waiter>
    std::optional<Locked> try_lock_for(std::chrono::nanoseconds limit, Waiter& waiter) {
        if (!mutex_.try_lock()) {
            BlockingWait wait;
            if (!waiter.lock_within(mutex_, limit)) return std::nullopt;
        }
        return std::optional<Locked>(std::in_place, *this, std::unique_lock<std::timed_mutex>(mutex_, std::adopt_lock));
    }

    // Runs `f` on the value under the lock and returns its result.
    template <class F>
    decltype(auto) with(F&& f) {
        auto guard = held();
        return std::forward<F>(f)(value_);
    }

    T get() const {
        auto guard = held();
        return value_;
    }

    void set(T value) {
        auto guard = held();
        value_ = std::move(value);
    }

    // Hands the lock and the value to a callee that takes the lock itself, for as long as it
    // needs (the database opening holds it from its check of the slot to the filling).
    template <class F>
    decltype(auto) with_lock_and_value(F&& f) {
        return std::forward<F>(f)(mutex_, value_);
    }

    // Moves the value out, leaving `replacement` in its place.
    T take(T replacement = T{}) {
        auto guard = held();
        return std::exchange(value_, std::move(replacement));
    }

  private:
    std::unique_lock<std::timed_mutex> held() const {
        lock_marking_wait(mutex_);
        return std::unique_lock<std::timed_mutex>(mutex_, std::adopt_lock);
    }

    mutable std::timed_mutex mutex_;
    T value_{};
};

// Each cell is shared on its own, so a task keeps only the cells it needs.
template <class T>
using Cell = std::shared_ptr<T>;

}  // namespace mt::base
