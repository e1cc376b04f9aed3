#pragma once
// The live window as placement sees it: every query and change posted to the event-loop
// thread, so it can be used from any thread.

#include "app/desktop/window_state/placement_window.h"
#include "platform/desktop_windows.h"
#include "platform/event_loop.h"

#include <string>

namespace mt::app::window_state {

class LoopWindow final : public PlacementWindow {
  public:
    LoopWindow(platform::DesktopWindows& windows, platform::EventLoop& loop, std::string label)
        : windows_(windows), loop_(loop), label_(std::move(label)) {}

    bool is_minimized() override;
    bool is_fullscreen() override;
    bool is_maximized() override;
    std::optional<PhysicalSize> inner_size() override;
    std::optional<PhysicalSize> outer_size() override;
    std::optional<PhysicalPosition> outer_position() override;
    std::optional<ScreenInfo> current_screen() override;
    std::optional<double> scale_factor() override;
    bool set_outer_position(PhysicalPosition position) override;
    bool set_inner_size(PhysicalSize size) override;
    bool maximize() override;

  private:
    template <class T, class Query>
    std::optional<T> ask(Query query);

    platform::DesktopWindows& windows_;
    platform::EventLoop& loop_;
    std::string label_;
};

}  // namespace mt::app::window_state
