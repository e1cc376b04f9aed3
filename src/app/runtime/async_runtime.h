#pragma once
// The shared async runtime: one io_context served by a pool of worker threads (command tasks
// and timers), and a pool of blocking threads for long work (audio preparation, engine calls,
// file reading), so that a slow job never holds up timers or other tasks.

#include <cstddef>
#include <functional>
#include <memory>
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
    asio::io_context& io() noexcept { return io_; }

    // Runs `task` on a worker thread. An exception that escapes a task ends the process
    // through the panic report: a task must answer its own failures.
    void spawn(std::move_only_function<void()> task);
    // Runs `work` on a blocking thread.
    void spawn_blocking(std::move_only_function<void()> work);

    // Stops both pools and waits for their threads; queued work is dropped.
    void stop();

  private:
    asio::io_context io_;
    asio::io_context blocking_io_;
    asio::executor_work_guard<asio::io_context::executor_type> io_guard_;
    asio::executor_work_guard<asio::io_context::executor_type> blocking_guard_;
    std::vector<std::thread> threads_;
};

}  // namespace mt::app
