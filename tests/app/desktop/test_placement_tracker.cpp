#include "app/desktop/window_state/tracker.h"
#include "log_capture.h"

#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

namespace mt::app::window_state {
namespace {

const ScreenInfo kLeft{"DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
const ScreenInfo kRight{"DISPLAY2", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 1.25};

// A window whose looks the test sets; `before_first_look` can hold the capture.
class FakeWindow final : public PlacementWindow {
  public:
    bool minimized = false, fullscreen = false, maximized = false;
    PhysicalSize inner{1000, 700}, outer{1016, 739};
    PhysicalPosition position{100, 50};
    std::optional<ScreenInfo> screen = kLeft;
    std::function<void()> before_first_look;

    bool is_minimized() override {
        if (before_first_look) std::exchange(before_first_look, nullptr)();
        return minimized;
    }
    bool is_fullscreen() override { return fullscreen; }
    bool is_maximized() override { return maximized; }
    std::optional<PhysicalSize> inner_size() override { return inner; }
    std::optional<PhysicalSize> outer_size() override { return outer; }
    std::optional<PhysicalPosition> outer_position() override { return position; }
    std::optional<ScreenInfo> current_screen() override { return screen; }
    std::optional<double> scale_factor() override { return screen ? screen->scale : 1.0; }
    bool set_outer_position(PhysicalPosition p) override {
        position = p;
        return true;
    }
    bool set_inner_size(PhysicalSize s) override {
        inner = s;
        return true;
    }
    bool maximize() override { return maximized = true; }
};

struct Written {
    std::mutex mutex;
    std::vector<SavedState> states;
    std::optional<std::string> fail_with;
};

PlacementTracker::Writer recording_writer(Written& written) {
    return [&written](const std::filesystem::path&,
                      const SavedState& state) -> std::expected<void, std::string> {
        std::lock_guard lock(written.mutex);
        if (written.fail_with) return std::unexpected(*written.fail_with);
        written.states.push_back(state);
        return {};
    };
}

class PlacementTrackerTest : public ::testing::Test {
  public:
    PlacementTrackerTest() : tracker(recording_writer(written)) {
        tracker.begin_tracking("/state/main-window-state.json", std::nullopt);
    }

    void move_to(PhysicalPosition at) {
        window.position = at;
        ASSERT_TRUE(tracker.note_change(capture_window_state(window)));
    }

    Written written;
    PlacementTracker tracker;
    FakeWindow window;
};

TEST_F(PlacementTrackerTest, MinimizingSoonAfterAMoveStillSavesTheMove) {
    move_to({300, 200});
    window.minimized = true;
    tracker.save(window);
    ASSERT_EQ(written.states.size(), 1u);
    EXPECT_EQ(written.states[0].offset_x, 300);
    EXPECT_EQ(written.states[0].offset_y, 200);
    EXPECT_FALSE(written.states[0].maximized);
    EXPECT_FALSE(tracker.dirty());
    // Nothing new to store while it stays minimized.
    tracker.save(window);
    EXPECT_EQ(written.states.size(), 1u);
}

TEST_F(PlacementTrackerTest, MaximizingKeepsTheMovedNormalPlace) {
    move_to({300, 200});
    window.maximized = true;
    tracker.save(window);
    ASSERT_EQ(written.states.size(), 1u);
    EXPECT_TRUE(written.states[0].maximized);
    EXPECT_EQ(written.states[0].offset_x, 300);
    EXPECT_EQ(written.states[0].width, 1000);
}

TEST_F(PlacementTrackerTest, MaximizingOnAnotherScreenCentresTheNormalSizeThere) {
    move_to({300, 200});
    tracker.save(window);
    window.maximized = true;
    window.screen = kRight;
    tracker.save(window);
    ASSERT_EQ(written.states.size(), 2u);
    const SavedState& s = written.states[1];
    EXPECT_TRUE(s.maximized);
    EXPECT_EQ(s.monitor->name, "DISPLAY2");
    EXPECT_EQ(s.offset_x, (2560 / 1.25 - 1000 - 16) * 0.5);
    EXPECT_EQ(s.offset_y, (1440 / 1.25 - 700 - 39) * 0.5);

    // A normal size larger than the new screen never gives negative offsets.
    window.maximized = false;
    window.screen = kLeft;
    window.inner = {1900, 1000};
    window.outer = {1916, 1039};
    window.position = {1, 1};
    ASSERT_TRUE(tracker.note_change(capture_window_state(window)));
    window.maximized = true;
    window.screen = ScreenInfo{"SMALL", {0, 0, 800, 600}, {0, 0, 800, 560}, 1.0};
    tracker.save(window);
    EXPECT_EQ(written.states.back().offset_x, 0);
    EXPECT_EQ(written.states.back().offset_y, 0);
}

TEST_F(PlacementTrackerTest, AWindowFillingTheWorkAreaIsSavedLikeAMaximizedOne) {
    move_to({300, 200});
    tracker.save(window);
    window.position = {-3, 2};
    window.outer = {1925, 1040};
    window.inner = {1909, 1001};
    tracker.save(window);
    EXPECT_TRUE(written.states.back().maximized);
    EXPECT_EQ(written.states.back().offset_x, 300);
}

TEST_F(PlacementTrackerTest, AFailedWriteIsLoggedAndLeavesTheChangeUnsaved) {
    LogCapture log;
    move_to({300, 200});
    written.fail_with = "disk full";
    tracker.save(window);
    EXPECT_TRUE(tracker.dirty());
    EXPECT_TRUE(
        log.contains("[WINDOW-STATE] could not save /state/main-window-state.json: disk full"));
    written.fail_with.reset();
    tracker.save(window);
    EXPECT_FALSE(tracker.dirty());
}

TEST_F(PlacementTrackerTest, ASaveThatCapturedEarlierGivesWayToANewerOne) {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    bool holding = false;
    FakeWindow early;
    early.position = {10, 10};
    early.before_first_look = [&] {
        std::unique_lock lock(mutex);
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    std::thread first([&] { tracker.save(early); });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return holding; });
    }
    window.position = {500, 400};
    tracker.save(window);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    first.join();
    ASSERT_EQ(written.states.size(), 1u);
    EXPECT_EQ(written.states[0].offset_x, 500);
}

TEST(PlacementTrackerOff, RecordsNothingWithoutAStateFile) {
    Written written;
    PlacementTracker tracker(recording_writer(written));
    FakeWindow window;
    EXPECT_FALSE(tracker.note_change(capture_window_state(window)));
    tracker.begin_tracking(std::nullopt, SavedState{});
    EXPECT_FALSE(tracker.tracking());
    EXPECT_FALSE(tracker.note_change(capture_window_state(window)));
    tracker.save(window);
    EXPECT_TRUE(written.states.empty());
}

TEST(CaptureWindowState, SkipsWhatCannotOrShouldNotBeRemembered) {
    FakeWindow window;
    EXPECT_EQ(capture_window_state(window).kind, CaptureKind::Normal);
    window.fullscreen = true;
    EXPECT_EQ(capture_window_state(window).kind, CaptureKind::Skip);
    window.fullscreen = false;
    window.screen.reset();
    EXPECT_EQ(capture_window_state(window).kind, CaptureKind::Skip);
    window.maximized = true;
    auto maximized = capture_window_state(window);
    EXPECT_EQ(maximized.kind, CaptureKind::MaximizedOn);
    EXPECT_FALSE(maximized.monitor);
    window.maximized = false;
    window.screen = kLeft;
    window.inner = {0, 700};
    EXPECT_EQ(capture_window_state(window).kind, CaptureKind::Skip);
    // 30000 pixels wide would fail the file's checks.
    window.inner = {30000, 700};
    window.outer = {30016, 739};
    EXPECT_EQ(capture_window_state(window).kind, CaptureKind::Skip);
    // Logical pixels at the screen's scale.
    window.screen = kRight;
    window.inner = {1250, 875};
    window.outer = {1270, 924};
    window.position = {1920 + 125, 250};
    auto normal = capture_window_state(window);
    ASSERT_EQ(normal.kind, CaptureKind::Normal);
    EXPECT_EQ(normal.state.width, 1000);
    EXPECT_EQ(normal.state.frame_height, 39.2);
    EXPECT_EQ(normal.state.offset_x, 100);
    EXPECT_EQ(normal.state.monitor->scale, 1.25);
}

}  // namespace
}  // namespace mt::app::window_state
