/*
 * Keeps an on/off switch behind a mutex, so launch at login can be queried and changed without
 * touching the system. A failure set with fail_next is used up by the next is_enabled, enable or
 * disable, which returns it and leaves the switch as it was; set_enabled and writes pass it by.
 */
#pragma once
// A launch-at-login switch held in memory.

#include "platform/autostart.h"

#include <mutex>
#include <optional>

namespace mt::platform::sim {

class SimAutostart final : public Autostart {
  public:
    std::expected<bool, std::string> is_enabled() const override {
        std::lock_guard lock(mutex_);
        if (auto e = take_failure()) return std::unexpected(*e);
        return enabled_;
    }
    std::expected<void, std::string> enable() override {
        std::lock_guard lock(mutex_);
        if (auto e = take_failure()) return std::unexpected(*e);
        enabled_ = true;
        ++writes_;
        return {};
    }
    std::expected<void, std::string> disable() override {
        std::lock_guard lock(mutex_);
        if (auto e = take_failure()) return std::unexpected(*e);
        enabled_ = false;
        return {};
    }

    void set_enabled(bool on) {
        std::lock_guard lock(mutex_);
        enabled_ = on;
    }
    // How often the entry was written (enable rewrites it).
    int writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    void fail_next(std::string error) {
        std::lock_guard lock(mutex_);
        next_failure_ = std::move(error);
    }

  private:
    // The caller holds mutex_. Moving out of an optional leaves it engaged, so without the reset
    // each later call would fail too, with a moved-from text.
    std::optional<std::string> take_failure() const {
        auto e = std::move(next_failure_);
        next_failure_.reset();
        return e;
    }

    mutable std::mutex mutex_;
    bool enabled_ = false;
    int writes_ = 0;
    mutable std::optional<std::string> next_failure_;
};

}  // namespace mt::platform::sim
