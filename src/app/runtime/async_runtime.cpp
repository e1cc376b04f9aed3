#include "app/runtime/async_runtime.h"

#include "platform/posix/thread_name.h"
#include "platform/posix/thread_start.h"

#include <algorithm>

#include <asio/post.hpp>

namespace mt::app {

namespace {

std::size_t worker_count(std::size_t asked) {
    return asked != 0 ? asked : std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace

AsyncRuntime::Pool::Pool(std::string_view name, std::size_t free_threads)
    : guard_(asio::make_work_guard(io_)), name_(name), free_threads_(free_threads) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < free_threads_; ++i) add_thread();
}

void AsyncRuntime::Pool::add_thread() {
    threads_.push_back(platform::start_thread([this] {
        platform::set_current_thread_name(name_);
        base::blocking_wait_observer = this;
        io_.run();
    }));
}

std::size_t AsyncRuntime::Pool::threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

// Threads are added for waits and kept: a pool grows to the most waits it has seen at once,
// and those threads sleep in the context when the waits are over.
void AsyncRuntime::Pool::wait_begins() {
    std::lock_guard lock(mutex_);
    ++waiting_;
    if (!stopping_ && threads_.size() - waiting_ < free_threads_) add_thread();
}

void AsyncRuntime::Pool::wait_ends() {
    std::lock_guard lock(mutex_);
    --waiting_;
}

void AsyncRuntime::Pool::halt() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    guard_.reset();
    io_.stop();
}

// A thread that stops its own runtime is left to end on its own.
void AsyncRuntime::Pool::join() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else if (thread.joinable()) {
            thread.join();
        }
    }
}

AsyncRuntime::AsyncRuntime(std::size_t workers, std::size_t blocking_threads)
    : workers_("async-worker", worker_count(workers)), blocking_("async-blocking", blocking_threads) {}

AsyncRuntime::~AsyncRuntime() { stop(); }

void AsyncRuntime::spawn(std::move_only_function<void()> task) { asio::post(workers_.io(), std::move(task)); }

void AsyncRuntime::spawn_blocking(std::move_only_function<void()> work) {
    asio::post(blocking_.io(), std::move(work));
}

std::size_t AsyncRuntime::worker_threads() { return workers_.threads(); }

void AsyncRuntime::stop() {
    workers_.halt();
    blocking_.halt();
    workers_.join();
    blocking_.join();
}

}  // namespace mt::app
