#include "platform/event_loop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace mt::platform {
namespace {

class QueueEventLoop final : public EventLoop {
  public:
    bool post(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return false;
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }

    int run() override {
        loop_thread_.store(std::this_thread::get_id());
        std::unique_lock lock(mutex_);
        while (!exit_code_) {
            if (jobs_.empty()) {
                wake_.wait(lock, [&] { return exit_code_ || !jobs_.empty(); });
                continue;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            // The job's captures (a waiter's promise among them) go before the lock is taken
            // again, so a broken promise never waits on this thread.
            job = nullptr;
            lock.lock();
        }
        ended_ = true;
        auto dropped = std::move(jobs_);
        jobs_.clear();
        int code = *exit_code_;
        lock.unlock();
        dropped.clear();
        loop_thread_.store(std::thread::id());
        return code;
    }

    void quit(int code) override {
        {
            std::lock_guard lock(mutex_);
            if (!exit_code_) exit_code_ = code;
        }
        wake_.notify_all();
    }

    bool on_loop_thread() const override {
        return loop_thread_.load() == std::this_thread::get_id();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::optional<int> exit_code_;
    bool ended_ = false;
    std::atomic<std::thread::id> loop_thread_{};
};

}  // namespace

std::unique_ptr<EventLoop> make_queue_event_loop() { return std::make_unique<QueueEventLoop>(); }

}  // namespace mt::platform
