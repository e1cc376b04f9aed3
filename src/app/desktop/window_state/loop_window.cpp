#include "app/desktop/window_state/loop_window.h"

#include "app/runtime/event_loop_calls.h"

namespace mt::app::window_state {

template <class T, class Query>
std::optional<T> LoopWindow::ask(Query query) {
    auto answer = on_loop(loop_, [&]() -> platform::WindowResult<T> { return query(); });
    if (!answer) return std::nullopt;
    return std::move(*answer);
}

bool LoopWindow::is_minimized() {
    return ask<bool>([&] { return windows_.is_minimized(label_); }).value_or(false);
}

bool LoopWindow::is_fullscreen() {
    return ask<bool>([&] { return windows_.is_fullscreen(label_); }).value_or(false);
}

bool LoopWindow::is_maximized() {
    return ask<bool>([&] { return windows_.is_maximized(label_); }).value_or(false);
}

std::optional<PhysicalSize> LoopWindow::inner_size() {
    return ask<PhysicalSize>([&] { return windows_.inner_size(label_); });
}

std::optional<PhysicalSize> LoopWindow::outer_size() {
    return ask<PhysicalSize>([&] { return windows_.outer_size(label_); });
}

std::optional<PhysicalPosition> LoopWindow::outer_position() {
    return ask<PhysicalPosition>([&] { return windows_.outer_position(label_); });
}

std::optional<ScreenInfo> LoopWindow::current_screen() {
    auto screen = ask<std::optional<ScreenInfo>>([&] { return windows_.current_monitor(label_); });
    if (!screen) return std::nullopt;
    return *screen;
}

std::optional<double> LoopWindow::scale_factor() {
    return ask<double>([&] { return windows_.scale_factor(label_); });
}

namespace {

// A change posted to the event loop; false when it failed or the loop has ended.
template <class Change>
bool change_on_loop(platform::EventLoop& loop, Change change) {
    return on_loop(loop, [&]() -> platform::WindowResult<void> { return change(); }).has_value();
}

}  // namespace

bool LoopWindow::set_outer_position(PhysicalPosition position) {
    return change_on_loop(loop_, [&] { return windows_.set_outer_position(label_, position); });
}

bool LoopWindow::set_inner_size(PhysicalSize size) {
    return change_on_loop(loop_, [&] { return windows_.set_inner_size(label_, size); });
}

bool LoopWindow::maximize() {
    return change_on_loop(loop_, [&] { return windows_.maximize(label_); });
}

}  // namespace mt::app::window_state
