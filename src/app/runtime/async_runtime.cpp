#include "app/runtime/async_runtime.h"

#include "platform/posix/thread_name.h"
#include "platform/posix/thread_start.h"

#include <algorithm>

#include <asio/post.hpp>

namespace mt::app {

namespace {

void serve(asio::io_context& io, std::string_view name) {
    platform::set_current_thread_name(name);
    io.run();
}

}  // namespace

AsyncRuntime::AsyncRuntime(std::size_t workers, std::size_t blocking_threads)
    : io_guard_(asio::make_work_guard(io_)), blocking_guard_(asio::make_work_guard(blocking_io_)) {
    if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < workers; ++i) {
        threads_.push_back(platform::start_thread([this] { serve(io_, "async-worker"); }));
    }
    for (std::size_t i = 0; i < blocking_threads; ++i) {
        threads_.push_back(platform::start_thread([this] { serve(blocking_io_, "async-blocking"); }));
    }
}

AsyncRuntime::~AsyncRuntime() { stop(); }

void AsyncRuntime::spawn(std::move_only_function<void()> task) { asio::post(io_, std::move(task)); }

void AsyncRuntime::spawn_blocking(std::move_only_function<void()> work) {
    asio::post(blocking_io_, std::move(work));
}

void AsyncRuntime::stop() {
    io_guard_.reset();
    blocking_guard_.reset();
    io_.stop();
    blocking_io_.stop();
    for (auto& thread : threads_) {
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }
    threads_.clear();
}

}  // namespace mt::app
