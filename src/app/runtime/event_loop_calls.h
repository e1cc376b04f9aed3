#pragma once
// Window and tray operations from any thread: run on the event-loop thread and wait for the
// answer, with an ended loop counted as a failure of the operation.

#include "platform/event_loop.h"

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace mt::app {

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

// `job` answers a std::expected<T, std::string>; the result is that answer, or the loop's error.
template <class F>
auto on_loop(platform::EventLoop& loop, F&& job) {
    using R = std::invoke_result_t<F&>;
    static_assert(is_expected<R>::value, "the job must answer a std::expected");
    auto answer = loop.post_and_wait(std::forward<F>(job));
    if (!answer) return R(std::unexpect, std::move(answer.error()));
    return std::move(*answer);
}

}  // namespace mt::app
