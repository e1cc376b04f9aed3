// The overlay pill on the real desktop, as a hot-key take shows it: on the screen under the
// pointer, above the application the user is working in, which keeps the keyboard focus; after
// the take's result it goes away once the hide delay has passed.

#include "desktop_session.h"
#include "managed_windows.h"
#include "notes_app.h"
#include "shell_on_real_desktop.h"

#include "app/desktop/overlay.h"
#include "platform/sim/fake_clock.h"
#include "services/app_config/app_config.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace mt::platform::linux_impl {
namespace {

using namespace std::chrono_literals;
using testing::ClientWindow;
using testing::pump_until;
using testing::shown_window_of;
using testing::stack_index;

// The overlay, the one window of this process that is shown.
std::optional<ClientWindow> shown_overlay(Display* display) {
    std::optional<ClientWindow> shown;
    for (const ClientWindow& w : testing::windows_of(display, getpid())) {
        if (!w.viewable) continue;
        if (shown) return std::nullopt;
        shown = w;
    }
    return shown;
}

TEST(OverlayOnTheDesktop, ShowsAboveTheWindowUnderThePointerAndHidesAfterTheResult) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    testing::ShellOnRealDesktop shell({.fake_clock = true, .windows = true});
    auto& clock = dynamic_cast<sim::FakeClock&>(*shell.app().platform.clock);
    const auto overlay_config = std::ranges::find(shell.app().config.windows, "overlay",
                                                  &services::app_config::WindowConfig::label);
    ASSERT_NE(overlay_config, shell.app().config.windows.end());
    const services::app_config::Size overlay_size = overlay_config->inner_size;
    testing::NotesApp notes;
    ASSERT_TRUE(notes.wait_for("focused"));
    testing::OtherClient user;
    Display* display = user.display();
    std::optional<ClientWindow> notes_window;
    ASSERT_TRUE(pump_until(
        [&] { return (notes_window = shown_window_of(display, notes.pid())).has_value(); }));
    // The user's window is large and the pointer rests on it.
    XMoveResizeWindow(display, notes_window->window, 200, 40, 880, 400);
    XTestFakeMotionEvent(display, -1, 640, 240, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(pump_until([&] {
        notes_window = shown_window_of(display, notes.pid());
        return notes_window && notes_window->width == 880;
    }));
    auto& targets = *shell.desktop().paste_targets;
    ASSERT_TRUE(pump_until([&] { return targets.foreground_app().has_value(); }));
    targets.set_take_paste_target(*targets.foreground_app());

    app::OverlayOutcome shown;
    shell.on_other_thread([&] { shown = app::show_overlay_for_take(shell.desktop()); });
    ASSERT_TRUE(shown) << shown.error();
    // Its own size, centred on the screen, 80 pixels from its top: over the user's window, and
    // above it.
    std::optional<ClientWindow> overlay;
    ASSERT_TRUE(pump_until([&] { return (overlay = shown_overlay(display)).has_value(); }));
    // Before, it was 200 pixels high: a window the user cannot resize took the web view's
    // own minimum.
    EXPECT_EQ(overlay->width, overlay_size.width);
    EXPECT_EQ(overlay->height, overlay_size.height);
    EXPECT_EQ(overlay->x, (DisplayWidth(display, DefaultScreen(display)) - overlay->width) / 2);
    EXPECT_EQ(overlay->y, 80);
    EXPECT_GE(overlay->x, notes_window->x);
    EXPECT_LE(overlay->x + overlay->width, notes_window->x + notes_window->width);
    EXPECT_GT(stack_index(display, overlay->window), stack_index(display, notes_window->window));
    // The user's window keeps the keyboard.
    EXPECT_FALSE(pump_until([&] { return notes.wait_for("unfocused", 20ms); }, 500ms));

    shell.on_other_thread([&] {
        shown = app::overlay_result(shell.desktop(), {.ok = true, .words = 3, .app = "python3"});
    });
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(shown_overlay(display).has_value());  // until the delay has passed
    clock.advance(app::kOverlayHideDelay);
    EXPECT_TRUE(pump_until([&] { return !shown_overlay(display).has_value(); }));
}

}  // namespace
}  // namespace mt::platform::linux_impl
