/*
 * Opens the main window from a saved state file and checks where it lands, then moves and closes
 * it and checks what is written back. The file keeps sizes and offsets in logical units relative
 * to a named screen, while the simulated windows report physical pixels, so the expected numbers
 * come from the screen's scale and origin. Moves mark the placement as changed and start a delayed
 * write; exit and closing write without that delay. Time passes only when a test advances the task
 * queue.
 */
#include "app/desktop/window_state/restore.h"
#include "app/desktop/window_state/saving.h"
#include "desktop_fixture.h"
#include "platform_faults.h"
#include "saved_state_builder.h"

#include <gtest/gtest.h>

namespace mt::app::window_state {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Name, full area, work area and scale. Both screens are 1920 x 1080 in logical units with 40
// units kept out of the work area; the right one has 1.5 pixels to a unit and starts at pixel
// 1920.
const platform::MonitorInfo kLeft{"DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
const platform::MonitorInfo kRight{"DISPLAY2", {1920, 0, 2880, 1620}, {1920, 0, 2880, 1560}, 1.5};

class WindowPlacementTest : public DesktopTest {
  public:
    WindowPlacementTest() : DesktopTest({kLeft, kRight}) {}

    fs::path state_file() {
        return temp.path() / "roaming" / app.config.identifier / "main-window-state.json";
    }

    void save_state(const SavedState& state) {
        write_file(state_file(), serialize_saved_state(state));
    }

    void open_main_window() {
        auto opened = on_loop_thread([this] { return open_main_window_at_saved_place(*desktop); });
        ASSERT_TRUE(opened.has_value()) << opened.error();
    }

    void user_move(platform::PhysicalPosition at) {
        on_loop_thread([&] { windows().user_move("main", at); });
    }

    platform::PhysicalPosition position() { return windows().outer_position("main").value(); }
    platform::PhysicalSize size() { return windows().inner_size("main").value(); }
};

TEST_F(WindowPlacementTest, ReopensWhereTheUserLeftItOnAFractionalScaleScreen) {
    // At scale 1.5 the size 1000 x 700 becomes 1500 x 1050 pixels, and the offset 100, 50 becomes
    // 150, 75 from the screen's corner. The saved frame size is not added to either.
    SavedState saved = saved_at({"DISPLAY2", 1920, 0, 2880, 1620, 1.5}, 1000, 700, 100, 50);
    saved.frame_width = 16;
    saved.frame_height = 39;
    save_state(saved);
    open_main_window();
    EXPECT_EQ(position(), (platform::PhysicalPosition{1920 + 150, 75}));
    EXPECT_EQ(size(), (platform::PhysicalSize{1500, 1050}));
    EXPECT_TRUE(desktop->placement.tracking());
    // Opening at the saved place is not a change by the user, so there is nothing to save yet.
    EXPECT_FALSE(desktop->placement.dirty());
    EXPECT_TRUE(log.contains("[WINDOW-STATE] main window created (at its place: "));
}

TEST_F(WindowPlacementTest, MixedScalesPlaceTheWindowAfterCreation) {
    monitors().set_monitors(
        {kLeft, {"DISPLAY2", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 2.0}});
    // At scale 2 the offset 40, 50 becomes 80, 100 pixels, which puts the window at 1920 + 80 =
    // 2000 and 100. The size doubles to 1200 x 800.
    save_state(saved_at({"DISPLAY2", 1920, 0, 1920, 1080, 2.0}, 600, 400, 40, 50));
    open_main_window();
    EXPECT_TRUE(log.contains(
        "[WINDOW-STATE] no logical point reaches the screen at 2000,100; placing after creation"));
    EXPECT_TRUE(log.contains("[WINDOW-STATE] main window created (at its place: false)"));
    EXPECT_TRUE(log.contains("[WINDOW-STATE] placing the new window at 1200x800 at 2000,100"));
    EXPECT_EQ(position(), (platform::PhysicalPosition{2000, 100}));
    EXPECT_EQ(size(), (platform::PhysicalSize{1200, 800}));
}

TEST_F(WindowPlacementTest, ABrokenOrMissingFileOpensTheDefault) {
    // The text breaks off after 13 characters, so the error is reported at column 14, just past
    // the end.
    write_file(state_file(), "{\"version\":1,");
    open_main_window();
    EXPECT_TRUE(log.contains(
        "[WINDOW-STATE] ignoring the saved window, using the default: not a window state file: "
        "Invalid JSON at line 1, column 14: syntax error while parsing object key - unexpected end "
        "of input; expected string literal."));
    // 800 x 740 centred on the primary screen's work area, counting no frame.
    EXPECT_EQ(size(), (platform::PhysicalSize{800, 740}));
    // Half of what is left over: (1920 - 800) / 2 = 560 and (1040 - 740) / 2 = 150.
    EXPECT_EQ(position(), (platform::PhysicalPosition{560, 150}));
}

// A folder in the file's place made the reader throw out of the window's opening.
TEST_F(WindowPlacementTest, AFolderInTheFilesPlaceOpensTheDefault) {
    fs::create_directories(state_file());
    open_main_window();
    EXPECT_TRUE(log.contains(
        "[WINDOW-STATE] ignoring the saved window, using the default: could not read " +
        state_file().string()));
    EXPECT_EQ(size(), (platform::PhysicalSize{800, 740}));
    EXPECT_EQ(position(), (platform::PhysicalPosition{560, 150}));
}

TEST_F(WindowPlacementTest, AnUnpluggedScreenFallsBackToThePrimary) {
    SavedState saved;
    // Being maximized belongs to the missing screen as well, so it is dropped together with the
    // place.
    saved.maximized = true;
    saved.monitor = SavedMonitor{"DISPLAY9", 5000, 0, 1920, 1080, 1.0};
    save_state(saved);
    open_main_window();
    EXPECT_FALSE(windows().is_maximized("main").value());
    EXPECT_EQ(size(), (platform::PhysicalSize{800, 740}));
    EXPECT_LT(position().x, 1920);
}

TEST_F(WindowPlacementTest, ABurstOfMovesWritesOnce600MsAfterTheLast) {
    open_main_window();
    // The last move is followed by 100 ms here, and 499 ms more make 599, one short of the write.
    // The repeated position in between must not restart the delay, or the file would appear 100 ms
    // later than checked.
    for (int i = 0; i < 5; ++i) {
        user_move({100 + 10 * i, 100});
        tasks->advance(100ms);
    }
    // The same position again is no change.
    user_move({140, 100});
    EXPECT_TRUE(desktop->placement.dirty());
    tasks->advance(499ms);
    EXPECT_FALSE(fs::exists(state_file()));
    tasks->advance(1ms);
    ASSERT_TRUE(fs::exists(state_file()));
    EXPECT_EQ(parse_saved_state(read_file(state_file()))->offset_x, 140);
    EXPECT_FALSE(desktop->placement.dirty());
    // The earlier moves leave no waiting tasks behind. Removing the file and letting five more
    // seconds pass confirms it, as a leftover write would create the file again.
    EXPECT_EQ(tasks->pending(), 0u);
    // Nothing else was still waiting to write.
    fs::remove(state_file());
    tasks->advance(5s);
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(WindowPlacementTest, ExitSavesOnlyAnUnsavedChange) {
    open_main_window();
    // The window was opened but not changed, so no file is made. After the move the same call
    // writes at once, with no time advanced.
    save_main_window_state(*desktop);
    EXPECT_FALSE(fs::exists(state_file()));
    user_move({333, 222});
    save_main_window_state(*desktop);
    EXPECT_EQ(parse_saved_state(read_file(state_file()))->offset_x, 333);
}

TEST_F(WindowPlacementTest, ClosingTheMainWindowSavesAndHidesIt) {
    open_main_window();
    user_move({250, 120});
    on_loop_thread([this] { windows().user_close("main"); });
    EXPECT_TRUE(windows().exists("main"));
    EXPECT_FALSE(windows().is_visible("main").value());
    // Written by the close itself, as the 600 ms have not passed.
    EXPECT_EQ(parse_saved_state(read_file(state_file()))->offset_x, 250);
    EXPECT_TRUE(log.contains("Close requested for 'main': hidden instead"));
    EXPECT_FALSE(ended_with);

    // Other windows of the program are hidden too; foreign ones are left to close.
    create_configured_window("recall");
    on_loop_thread([this] { windows().user_close("recall"); });
    EXPECT_TRUE(windows().exists("recall"));
    // This window is created from a bare label, not from the program's configuration, which is why
    // its close goes through.
    on_loop_thread([this] {
        platform::WindowSpec other;
        other.label = "help";
        (void)windows().create(other);
        windows().user_close("help");
    });
    EXPECT_FALSE(windows().exists("help"));
}

TEST_F(WindowPlacementTest, WithoutAnAppDataFolderNothingIsRemembered) {
    // Replaced before the window opens, because opening decides whether the placement is tracked.
    // The wrapper takes over the original folders object.
    app.platform.known_folders =
        std::make_unique<NoRoamingFolders>(std::move(app.platform.known_folders));
    open_main_window();
    EXPECT_TRUE(log.contains("[WINDOW-STATE] no app data folder, size is not remembered: "));
    EXPECT_FALSE(desktop->placement.tracking());
    user_move({500, 500});
    // An untracked move starts no delayed write, and the close below leaves no file either.
    EXPECT_EQ(tasks->pending(), 0u);
    on_loop_thread([this] { windows().user_close("main"); });
    EXPECT_FALSE(fs::exists(state_file()));
}

}  // namespace
}  // namespace mt::app::window_state
