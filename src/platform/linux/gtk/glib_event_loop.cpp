#include "platform/linux/gtk/glib_event_loop.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <glib.h>

namespace mt::platform::linux_impl {
namespace {

// Jobs wait in the loop's own queue, so that a quit drops them unrun (which releases their
// waiters) and none can run after the loop is gone; one idle source at a time drains the queue.
class GlibEventLoop final : public EventLoop {
  public:
    GlibEventLoop() : context_(g_main_context_ref(g_main_context_default())) {}

    ~GlibEventLoop() override {
        remove_drain_source();
        g_main_context_unref(context_);
    }

    bool post(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        jobs_.push_back(std::move(job));
        if (drain_source_ == nullptr) {
            drain_source_ = g_idle_source_new();
            g_source_set_priority(drain_source_, G_PRIORITY_DEFAULT);
            g_source_set_callback(drain_source_, &GlibEventLoop::drain_callback, this, nullptr);
            g_source_attach(drain_source_, context_);
        }
        return true;
    }

    int run() override {
        loop_thread_.store(std::this_thread::get_id());
        g_main_context_acquire(context_);
        while (!stopping()) g_main_context_iteration(context_, TRUE);
        g_main_context_release(context_);
        std::deque<std::function<void()>> dropped;
        int code = 0;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            dropped = std::move(jobs_);
            jobs_.clear();
            code = *exit_code_;
        }
        remove_drain_source();
        dropped.clear();
        loop_thread_.store(std::thread::id());
        return code;
    }

    void quit(int code) override {
        {
            std::lock_guard lock(mutex_);
            if (!exit_code_) exit_code_ = code;
        }
        g_main_context_wakeup(context_);
    }

    bool on_loop_thread() const override {
        return loop_thread_.load() == std::this_thread::get_id();
    }

  private:
    static gboolean drain_callback(gpointer self) {
        static_cast<GlibEventLoop*>(self)->drain();
        return G_SOURCE_REMOVE;
    }

    void drain() {
        std::unique_lock lock(mutex_);
        while (!exit_code_ && !jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            // The job's captures (a waiter's promise among them) go before the lock is taken
            // again, so a broken promise never waits on this thread.
            job = nullptr;
            lock.lock();
        }
        // The source ends when this callback returns. Jobs posted while it ran were served by
        // the loop above; those a quit left behind are dropped by `run`.
        g_source_unref(drain_source_);
        drain_source_ = nullptr;
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return exit_code_.has_value();
    }

    void remove_drain_source() {
        std::lock_guard lock(mutex_);
        if (drain_source_ == nullptr) return;
        g_source_destroy(drain_source_);
        g_source_unref(drain_source_);
        drain_source_ = nullptr;
    }

    GMainContext* context_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    GSource* drain_source_ = nullptr;  // attached while jobs wait
    std::optional<int> exit_code_;
    bool ended_ = false;
    std::atomic<std::thread::id> loop_thread_{};
};

}  // namespace

std::unique_ptr<EventLoop> make_glib_event_loop() { return std::make_unique<GlibEventLoop>(); }

}  // namespace mt::platform::linux_impl
