#pragma once
// The shared async runtime: one io_context served by a pool of worker threads (command tasks
// and timers), and a pool of blocking threads for long work (audio preparation, engine calls,
// file reading), so that a slow job never holds up timers or other tasks. A thread of either
// pool that waits for a lock held elsewhere (a task waiting on the database while a long write
// holds it) does not count against its pool: the pool starts another thread, so that as many
// as it was given stay free for the rest of its work.

#include "base/blocking_wait.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace mt::app {

class AsyncRuntime {
  public:
    // `workers` 0: one a processor core.
    explicit AsyncRuntime(std::size_t workers = 0, std::size_t blocking_threads = 16);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    // The context of the workers, for timers.
    asio::io_context& io() noexcept { return workers_.io(); }

    // Runs `task` on a worker thread. An exception that escapes a task ends the process
    // through the panic report: a task must answer its own failures.
    void spawn(std::move_only_function<void()> task);
    // Runs `work` on a blocking thread.
    void spawn_blocking(std::move_only_function<void()> work);

    // Threads the workers' pool runs now, those in a wait included.
    std::size_t worker_threads();

    // Stops both pools and waits for their threads; queued work is dropped.
    void stop();

  private:
    class Pool final : public base::BlockingWaitObserver {
      public:
        Pool(std::string_view name, std::size_t free_threads);
        asio::io_context& io() noexcept { return io_; }
        std::size_t threads();
        // Ends the serving: queued work is dropped and no thread is added.
        void halt();
        void join();
        void wait_begins() override;
        void wait_ends() override;

      private:
        void add_thread();

        asio::io_context io_;
        asio::executor_work_guard<asio::io_context::executor_type> guard_;
        std::string_view name_;
        std::size_t free_threads_;
        std::mutex mutex_;
        std::size_t waiting_ = 0;
        bool stopping_ = false;
        std::vector<std::thread> threads_;
    };

    Pool workers_;
    Pool blocking_;
};

}  // namespace mt::app
