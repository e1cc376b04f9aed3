#pragma once
// A value built on first use: concurrent first users wait for the one build, later users read
// it without a lock. `reset` discards a built value and may only be called while the owner is
// not shared yet.

#include <atomic>
#include <memory>
#include <mutex>

namespace mt::services::correction {

template <class T>
class OnceCell {
public:
    template <class Build>
    const T& get(Build&& build) const {
        if (const T* value = ready_.load(std::memory_order_acquire)) return *value;
        std::lock_guard lock(mutex_);
        if (!value_) {
            value_ = std::make_unique<T>(build());
            ready_.store(value_.get(), std::memory_order_release);
        }
        return *value_;
    }

    bool built() const { return ready_.load(std::memory_order_acquire) != nullptr; }

    void reset() {
        std::lock_guard lock(mutex_);
        ready_.store(nullptr, std::memory_order_release);
        value_.reset();
    }

private:
    mutable std::mutex mutex_;
    mutable std::unique_ptr<T> value_;
    mutable std::atomic<const T*> ready_{nullptr};
};

}  // namespace mt::services::correction
