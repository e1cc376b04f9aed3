#include "app/desktop/window_state/placement.h"
#include "saved_state_builder.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace mt::app::window_state {
namespace {

constexpr LogicalSize kMinimum{320, 300};
constexpr LogicalSize kDefault{800, 740};

ScreenInfo screen(std::optional<std::string> name, int x, int y, unsigned w, unsigned h,
                  double scale, unsigned taskbar = 40) {
    return ScreenInfo{std::move(name), {x, y, w, h}, {x, y, w, h - taskbar}, scale};
}

SavedState saved_on(const ScreenInfo& s, double width, double height, double offset_x,
                    double offset_y) {
    return saved_at(saved_monitor_of(s), width, height, offset_x, offset_y);
}

const ScreenInfo kMain = screen("DISPLAY1", 0, 0, 1920, 1080, 1.0);
const ScreenInfo kRight = screen("DISPLAY2", 1920, 0, 2560, 1440, 1.5);

TEST(FindSavedScreen, MatchesByNameAndRectThenLooser) {
    const std::vector<ScreenInfo> screens{kMain, kRight};
    EXPECT_EQ(find_saved_screen(saved_monitor_of(kRight), screens), 1u);

    // Renamed but in the same place and size: rule 3.
    SavedMonitor renamed = saved_monitor_of(kRight);
    renamed.name = "DISPLAY7";
    EXPECT_EQ(find_saved_screen(renamed, screens), 1u);

    // Same name and size, moved: rule 2.
    SavedMonitor moved = saved_monitor_of(kRight);
    moved.x = -2560;
    EXPECT_EQ(find_saved_screen(moved, screens), 1u);

    // Two screens with one name and size: rule 2 is ambiguous, rule 3 decides by place.
    const std::vector<ScreenInfo> twins{screen("TWIN", 0, 0, 1920, 1080, 1),
                                        screen("TWIN", 1920, 0, 1920, 1080, 1)};
    SavedMonitor second = saved_monitor_of(twins[1]);
    second.name = "OTHER";
    EXPECT_EQ(find_saved_screen(second, twins), 1u);
    SavedMonitor twin_elsewhere = saved_monitor_of(twins[1]);
    twin_elsewhere.x = 5000;
    EXPECT_EQ(find_saved_screen(twin_elsewhere, twins), std::nullopt);

    // Only the name is left: rule 4.
    SavedMonitor resized = saved_monitor_of(kRight);
    resized.width = 3840;
    EXPECT_EQ(find_saved_screen(resized, screens), 1u);

    // The scale is never compared.
    SavedMonitor rescaled = saved_monitor_of(kMain);
    rescaled.scale = 3;
    EXPECT_EQ(find_saved_screen(rescaled, screens), 0u);

    SavedMonitor gone{std::nullopt, 4000, 0, 800, 600, 1};
    EXPECT_EQ(find_saved_screen(gone, screens), std::nullopt);
}

TEST(RestorePlacement, KeepsAReachablePlaceInPhysicalPixels) {
    const std::vector<ScreenInfo> screens{kMain, kRight};
    SavedState state = saved_on(kRight, 1000, 700, 100, 50);
    state.frame_width = 16;
    state.frame_height = 39;
    auto p = restore_window_placement(state, screens, 0, kMinimum, kDefault, {});
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (Placement{1500, 1050, 1920 + 150, 75, false}));
}

TEST(RestorePlacement, UnpluggedScreenGivesTheDefaultOnThePrimary) {
    const ScreenInfo primary = screen("DISPLAY1", 0, 0, 2880, 1620, 1.5, 60);
    SavedState state = saved_on(kRight, 1000, 700, 100, 50);
    state.maximized = true;
    const std::vector<ScreenInfo> one{primary};
    auto p = restore_window_placement(state, one, 0, kMinimum, kDefault, {});
    ASSERT_TRUE(p);
    // 800 x 740 at 1.5, centred on the work area (2880 x 1560), never maximized.
    EXPECT_EQ(*p, (Placement{1200, 1110, 840, 225, false}));

    // The primary screen not found in the list: the first screen is used.
    const std::vector<ScreenInfo> two{kMain, primary};
    EXPECT_EQ(restore_window_placement(state, two, std::nullopt, kMinimum, kDefault, {})->x,
              (1920 - 800) / 2);
    EXPECT_EQ(restore_window_placement(state, two, 7, kMinimum, kDefault, {})->x, (1920 - 800) / 2);
    EXPECT_EQ(restore_window_placement(state, {}, 0, kMinimum, kDefault, {}), std::nullopt);
}

TEST(RestorePlacement, NeedsFortyEightPixelsOnSomeScreen) {
    const std::vector<ScreenInfo> screens{kMain};
    // 800 wide, 40 pixels left on the screen: off every screen.
    auto off = restore_window_placement(saved_on(kMain, 800, 600, -760, 100), screens, 0, kMinimum,
                                        kDefault, {});
    EXPECT_EQ(*off, (Placement{800, 740, 560, 150, false}));
    // 48 pixels on the screen in both directions: the place is kept, moved inside the work area.
    auto kept = restore_window_placement(saved_on(kMain, 800, 600, -752, 1080 - 48), screens, 0,
                                         kMinimum, kDefault, {});
    EXPECT_EQ(*kept, (Placement{800, 600, 0, 1040 - 600, false}));
    auto below = restore_window_placement(saved_on(kMain, 800, 600, 100, 1080 - 47), screens, 0,
                                          kMinimum, kDefault, {});
    EXPECT_EQ(below->width, 800u);
    EXPECT_EQ(below->height, 740u);
}

TEST(RestorePlacement, FitsTheWorkAreaAndTheMinimum) {
    const ScreenInfo scaled = screen("S", 0, 0, 2880, 1620, 1.5);
    const std::vector<ScreenInfo> screens{scaled};
    SavedState huge = saved_on(scaled, 5000, 4000, 0, 0);
    huge.frame_width = 10;
    huge.frame_height = 20;
    auto p = restore_window_placement(huge, screens, 0, kMinimum, kDefault, {});
    EXPECT_EQ(*p, (Placement{2880 - 15, 1580 - 30, 0, 0, false}));

    auto tiny = restore_window_placement(saved_on(scaled, 100, 50, 10, 10), screens, 0, kMinimum,
                                         kDefault, {});
    EXPECT_EQ(tiny->width, 480u);
    EXPECT_EQ(tiny->height, 450u);
}

TEST(ResetFillingNormalSize, GivesAMaximizedWindowADefaultNormalSize) {
    const std::vector<ScreenInfo> screens{kMain, kRight};
    // Normal rectangle covering the second screen's work area (in logical pixels at 1.5).
    SavedState filled = saved_on(kRight, 2560 / 1.5 - 10, 1400 / 1.5 - 20, 0, 0);
    filled.frame_width = 10;
    filled.frame_height = 20;
    filled.maximized = true;
    SavedState reset = reset_filling_normal_size(filled, screens, kDefault);
    EXPECT_EQ(reset.width, 800);
    EXPECT_EQ(reset.height, 740);
    EXPECT_EQ(reset.offset_x, std::floor((2560 / 1.5 - 800 - 10) * 0.5));
    EXPECT_EQ(reset.offset_y, std::floor((1400 / 1.5 - 740 - 20) * 0.5));
    EXPECT_TRUE(reset.maximized);
    EXPECT_EQ(reset.monitor, filled.monitor);
    EXPECT_EQ(reset.frame_width, 10);

    // The restored maximized window keeps its screen; un-maximizing centres the default size.
    auto p = restore_window_placement(reset, screens, 0, kMinimum, kDefault, {});
    EXPECT_TRUE(p->maximized);
    EXPECT_EQ(p->width, 1200u);
    EXPECT_GT(p->x, 1920);

    // A smaller normal size, or a window that is not maximized, stays as it is.
    SavedState smaller = saved_on(kRight, 1000, 700, 40, 40);
    smaller.maximized = true;
    EXPECT_EQ(reset_filling_normal_size(smaller, screens, kDefault), smaller);
    filled.maximized = false;
    EXPECT_EQ(reset_filling_normal_size(filled, screens, kDefault), filled);
}

TEST(CreationPoint, PicksALogicalPointThatLandsOnTheTarget) {
    const std::vector<ScreenInfo> screens{kMain, kRight};
    auto exact = choose_creation_point(Placement{800, 600, 100, 100, false}, screens);
    EXPECT_EQ(exact.kind, CreationKind::Exact);
    EXPECT_EQ(exact.logical_x, 100);

    // On the right screen at 1.5 the plain point maps back onto the left screen first.
    auto nearby = choose_creation_point(Placement{800, 600, 2000, 100, false}, screens);
    EXPECT_EQ(nearby.kind, CreationKind::Nearby);
    EXPECT_EQ(nearby.scale, 1.5);

    // Mixed scales where every candidate lands on the left screen first.
    const std::vector<ScreenInfo> mixed{screen("A", 0, 0, 1920, 1080, 1),
                                        screen("B", 1920, 0, 1920, 1080, 2)};
    EXPECT_EQ(choose_creation_point(Placement{800, 600, 2000, 100, false}, mixed).kind,
              CreationKind::AfterCreation);
    // A top-left on no screen.
    EXPECT_EQ(choose_creation_point(Placement{800, 600, -5000, 0, false}, screens).kind,
              CreationKind::AfterCreation);
}

TEST(PlacementArithmetic, RoundsHalvesAwayAndSaturates) {
    EXPECT_EQ(nearest_i64(2.5), 3);
    EXPECT_EQ(nearest_i64(-2.5), -3);
    EXPECT_EQ(nearest_i64(std::nan("")), 0);
    EXPECT_EQ(saturate_i32(1e12), INT32_MAX);
    EXPECT_EQ(saturate_u32(-5), 0u);
}

}  // namespace
}  // namespace mt::app::window_state
