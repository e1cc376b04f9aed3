#pragma once
// The four process-wide paste-target slots, each a value behind its own mutex.

#include "services/text_insertion/foreground_app.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace mt::services::text_insertion {

// The application in front when the hot key stopped a take.
struct StopNotSeen {
    friend bool operator==(StopNotSeen, StopNotSeen) = default;
};
struct StopSeenNone {
    friend bool operator==(StopSeenNone, StopSeenNone) = default;
};
// Another application's window whose program could not be named.
struct StopUnnamed {
    friend bool operator==(StopUnnamed, StopUnnamed) = default;
};
using StopFront = std::variant<StopNotSeen, StopSeenNone, ForegroundApp, StopUnnamed>;

template <class T>
class Slot {
  public:
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T take(T replacement) {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::move(replacement));
    }
    // Runs `f` on the value under the lock.
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(value_);
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
};

struct PasteTargetSlots {
    Slot<std::optional<ForegroundApp>> previous_app;
    Slot<std::optional<ForegroundApp>> take_paste_target;
    Slot<std::optional<std::string>> take_paste_app_name;
    Slot<StopFront> stop_front_app;
    Slot<std::optional<std::string>> last_paste_app;
};

}  // namespace mt::services::text_insertion
