#include "app/desktop/window_state/saved_state.h"
#include "desktop_test_support.h"
#include "platform/posix/file_faults.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

namespace mt::app::window_state {
namespace {

constexpr const char* kSample = R"({
  "version": 1,
  "width": 1280.5,
  "height": 740,
  "frame_width": 16,
  "frame_height": 39,
  "offset_x": -8,
  "offset_y": 0,
  "maximized": false,
  "monitor": {
    "name": "\\\\.\\DISPLAY1",
    "x": 0,
    "y": 0,
    "width": 2560,
    "height": 1440,
    "scale": 1.25
  }
})";

TEST(SavedStateFile, RoundTripsInFieldOrderWithTwoSpaces) {
    auto state = parse_saved_state(kSample);
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(state->width, 1280.5);
    ASSERT_TRUE(state->monitor);
    EXPECT_EQ(state->monitor->name, "\\\\.\\DISPLAY1");
    EXPECT_EQ(state->monitor->scale, 1.25);
    const std::string written = serialize_saved_state(*state);
    EXPECT_TRUE(written.starts_with("{\n  \"version\": 1,\n  \"width\": 1280.5,\n"));
    EXPECT_NE(written.find("\"monitor\": {\n    \"name\""), std::string::npos);
    EXPECT_NE(written.find("\"x\": 0,"), std::string::npos);
    EXPECT_EQ(parse_saved_state(written).value(), *state);
}

TEST(SavedStateFile, AcceptsTheArrayFormAndAnyKeyOrder) {
    auto array = parse_saved_state(
        R"([1, 800, 600, 0, 0, 10, 20, true, [null, -1920, 0, 1920, 1080, 1.0]])");
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_TRUE(array->maximized);
    ASSERT_TRUE(array->monitor);
    EXPECT_FALSE(array->monitor->name);
    EXPECT_EQ(array->monitor->x, -1920);

    auto shuffled = parse_saved_state(
        R"({"monitor":null,"maximized":false,"offset_y":0,"offset_x":-20000,"frame_height":0,)"
        R"("frame_width":2000,"height":600,"width":800,"version":1,"later":"ignored"})");
    ASSERT_TRUE(shuffled.has_value()) << shuffled.error();
    EXPECT_FALSE(shuffled->monitor);
    EXPECT_EQ(shuffled->offset_x, -20000);

    // "monitor" may be absent, and a monitor's "name" too.
    auto no_monitor = parse_saved_state(
        R"({"version":1,"width":800,"height":600,"frame_width":0,"frame_height":0,)"
        R"("offset_x":0,"offset_y":0,"maximized":false})");
    ASSERT_TRUE(no_monitor.has_value());
    EXPECT_FALSE(no_monitor->monitor);
    auto nameless = parse_saved_state(
        R"({"version":1,"width":800,"height":600,"frame_width":0,"frame_height":0,"offset_x":0,)"
        R"("offset_y":0,"maximized":false,"monitor":{"x":1,"y":2,"width":3,"height":4,"scale":1}})");
    ASSERT_TRUE(nameless.has_value()) << nameless.error();
    EXPECT_FALSE(nameless->monitor->name);
}

std::string with(const char* fields) {
    return std::string(R"({"version":1,"width":800,"height":740,"frame_width":0,"frame_height":0,)"
                       R"("offset_x":0,"offset_y":0,"maximized":false)") +
           fields + "}";
}

TEST(SavedStateFile, RefusesWithItsMessages) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {R"([2, 800, 600, 0, 0, 0, 0, false, null])", "unknown window state version 2"},
        {R"([1, 0, 740, 0, 0, 0, 0, false, null])", "absurd window size 0 x 740"},
        {R"([1, 20000.5, 740, 0, 0, 0, 0, false, null])", "absurd window size 20000.5 x 740"},
        {R"([1, 800, 600, 2000.5, 0, 0, 0, false, null])", "absurd window frame"},
        {R"([1, 800, 600, 0, -1, 0, 0, false, null])", "absurd window frame"},
        {R"([1, 800, 600, 0, 0, 20000.5, 0, false, null])", "absurd window position"},
        {R"([1, 800, 600, 0, 0, 0, 0, false, [null, 0, 0, 0, 1080, 1]])", "absurd saved screen"},
        // The checks run in order: the first failing one is reported.
        {R"([3, 0, 0, 9999, 0, 0, 0, false, null])", "unknown window state version 3"},
        // JSON-level failures.
        {with(R"(,"width":801)"),
         "not a window state file: Invalid JSON: the key \"width\" appears twice in one object."},
        {R"({"version":1})", "not a window state file: missing field `width`"},
        {R"([1, 800, 600, 0, 0, 0, 0, false])",
         "not a window state file: invalid length 8 for the window state, expected 9"},
        {R"([1, 800, 600, 0, 0, 0, 0, "no", null])",
         "not a window state file: invalid type for `maximized`, expected a boolean"},
        {R"([-1, 800, 600, 0, 0, 0, 0, false, null])",
         "not a window state file: invalid type for `version`, expected an unsigned 32-bit "
         "integer"},
        {with(R"(,"monitor":{"x":1,"y":2,"width":-3,"height":4,"scale":1})"),
         "not a window state file: invalid type for `width`, expected an unsigned 32-bit integer"},
        {with("") + " x",
         "not a window state file: Invalid JSON at line 1, column 117: syntax error while parsing "
         "value - invalid literal; expected end of input."},
        {"",
         "not a window state file: Invalid JSON at line 1, column 1: syntax error while parsing "
         "value - unexpected end of input; expected '[', '{', or a literal."},
        {"7",
         "not a window state file: invalid type for the window state, expected an object or "
         "an array"},
    };
    for (const auto& c : cases) {
        auto state = parse_saved_state(c.text);
        ASSERT_FALSE(state.has_value()) << c.text;
        EXPECT_EQ(state.error(), c.error) << c.text;
    }
}

TEST(SavedStateFile, WritesThroughATemporaryFile) {
    TempDir dir;
    const auto path = state_file_path(dir.path() / "nested" / "app");
    SavedState state;
    state.width = 1024;
    ASSERT_TRUE(write_saved_state(path, state).has_value());
    EXPECT_EQ(parse_saved_state(read_file(path)).value(), state);
    EXPECT_EQ(testing::names_in(path.parent_path()),
              std::vector<std::string>{path.filename().string()});

    // A write that fails keeps the file before it whole.
    SavedState wider = state;
    wider.width = 1600;
    platform::set_file_fault(platform::FileFault{platform::FileStep::Write, ENOSPC});
    const auto failed = write_saved_state(path, wider);
    platform::set_file_fault(std::nullopt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "No space left on device");
    EXPECT_EQ(parse_saved_state(read_file(path)).value(), state);
    EXPECT_EQ(testing::names_in(path.parent_path()),
              std::vector<std::string>{path.filename().string()});

    // A folder in the way of the file: the rename fails and the error is reported.
    const auto blocked = dir.path() / "blocked" / "main-window-state.json";
    std::filesystem::create_directories(blocked);
    std::ofstream(blocked / "keep") << "x";
    EXPECT_FALSE(write_saved_state(blocked, state).has_value());
}

TEST(EffectiveScale, FallsBackToOneOutsideTheSaneRange) {
    EXPECT_EQ(effective_scale(1.5), 1.5);
    EXPECT_EQ(effective_scale(16), 16);
    for (double bad : {0.0, -1.0, 16.01, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(effective_scale(bad), 1.0);
}

}  // namespace
}  // namespace mt::app::window_state
