#pragma once
// An event loop run on a thread of its own, where its jobs (and, for GLib's, the sources of the
// main context) are served while the test waits on its own thread.

#include "platform/event_loop.h"

#include <memory>
#include <thread>

namespace mt::platform::linux_impl::testing {

class LoopThread {
  public:
    explicit LoopThread(std::unique_ptr<EventLoop> loop)
        : loop_(std::move(loop)), thread_([this] { loop_->run(); }) {}
    ~LoopThread() {
        loop_->quit(0);
        thread_.join();
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;
    EventLoop& loop() { return *loop_; }

  private:
    std::unique_ptr<EventLoop> loop_;
    std::thread thread_;
};

}  // namespace mt::platform::linux_impl::testing
