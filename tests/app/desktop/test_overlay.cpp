#include "app/desktop/overlay.h"
#include "desktop_fixture.h"

#include <gtest/gtest.h>

namespace mt::app {
namespace {

using namespace std::chrono_literals;

const platform::MonitorInfo kLeft{"DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
const platform::MonitorInfo kRight{"DISPLAY2", {1920, 0, 2880, 1620}, {1920, 0, 2880, 1560}, 1.5};

// Word alone has an icon; every lookup is noted.
class NotedAppIcons final : public platform::AppIcons {
  public:
    explicit NotedAppIcons(std::vector<std::string>& requests) : requests_(requests) {}
    std::expected<std::optional<std::vector<std::uint8_t>>, std::string> icon_png(
        std::string_view name) override {
        requests_.emplace_back(name);
        if (name == "Word") return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
        return std::nullopt;
    }

  private:
    std::vector<std::string>& requests_;
};

class OverlayTest : public DesktopTest {
  public:
    OverlayTest() : DesktopTest({kLeft, kRight}) {
        create_configured_window("overlay");
        app.platform.app_icons = std::make_unique<NotedAppIcons>(icon_requests);
    }

    // The page calls the overlay received, as script text.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const auto& c : windows().page_calls("overlay")) {
            out.push_back(script_text(PageCall{c.name, c.args}));
        }
        return out;
    }

    bool visible() { return windows().is_visible("overlay").value(); }

    OverlayResult ok_result(std::optional<std::string> app_name) {
        OverlayResult r;
        r.ok = true;
        r.words = 3;
        r.app = std::move(app_name);
        return r;
    }

    // Asked on the event loop's thread, read once the loop answered.
    std::vector<std::string> icon_requests;
};

TEST_F(OverlayTest, OpensOnTheScreenUnderThePointerWithTheTargetAndItsIcon) {
    monitors().set_cursor_position(platform::PhysicalPosition{2500, 700});
    paste_targets->take_target = "  Word ";
    paste_targets->front = ForegroundApp{"Word", 77, 1};
    ASSERT_TRUE(show_overlay_for_take(*desktop).has_value());
    EXPECT_TRUE(visible());
    // 480 logical pixels wide (by its own scale), centred on the right screen, 80 logical pixels
    // from its top: 1920 + 1.5 * (1920 - 480) / 2 and 80 * 1.5.
    EXPECT_EQ(windows().outer_position("overlay").value(), (platform::PhysicalPosition{3000, 120}));
    EXPECT_EQ(calls(), std::vector<std::string>{"setRecording(\"Word\")"});

    // The icon lookup, then the focus check 50 ms later: the target lost the focus.
    tasks->run_ready();
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1], "setTargetIcon(\"Word\", \"data:image/png;base64,iVBORw==\")");
    {
        std::lock_guard lock(paste_targets->mutex);
        paste_targets->front = ForegroundApp{"marrowtindle-overlay", 1, 2};
    }
    tasks->advance(50ms);
    EXPECT_EQ(paste_targets->activated, std::vector<std::string>{"Word"});
}

TEST_F(OverlayTest, OwnOrMissingTargetsShowNoName) {
    paste_targets->take_target = "Marrowtindle Healthcare";
    ASSERT_TRUE(show_overlay_for_take(*desktop).has_value());
    tasks->advance(1s);
    EXPECT_EQ(calls(), std::vector<std::string>{"setRecording(null)"});
    EXPECT_TRUE(icon_requests.empty());
    EXPECT_TRUE(paste_targets->activated.empty());  // nothing was in front
}

TEST_F(OverlayTest, AResultHides1500MsLaterUnlessSomethingNewerOwnsTheOverlay) {
    ASSERT_TRUE(overlay_result(*desktop, ok_result(" Notepad ")).has_value());
    EXPECT_TRUE(visible());
    EXPECT_EQ(
        windows().page_calls("overlay")[0].args[0],
        nlohmann::json::parse(
            R"({"ok":true,"words":3,"app":"Notepad","reason":null,"copied":false,"note":null})"));
    tasks->advance(1499ms);
    EXPECT_TRUE(visible());
    tasks->advance(1ms);
    EXPECT_FALSE(visible());
    EXPECT_EQ(calls().back(), "setHidden()");

    // Two results 1 s apart: only the second one's hide happens, 1.5 s after it.
    ASSERT_TRUE(overlay_result(*desktop, ok_result("marrowtindle.EXE")).has_value());
    EXPECT_EQ(windows().page_calls("overlay").back().args[0]["app"], nullptr);
    tasks->advance(1s);
    ASSERT_TRUE(overlay_result(*desktop, ok_result(std::nullopt)).has_value());
    tasks->advance(1499ms);
    EXPECT_TRUE(visible());
    tasks->advance(1ms);
    EXPECT_FALSE(visible());
}

TEST_F(OverlayTest, ATakeStartingAfterAResultKeepsTheOverlay) {
    ASSERT_TRUE(overlay_result(*desktop, ok_result("Word")).has_value());
    tasks->advance(1s);
    app.state->is_recording->set(true);
    ASSERT_TRUE(show_overlay_for_take(*desktop).has_value());
    tasks->advance(5s);
    EXPECT_TRUE(visible());

    // The recording flag alone blocks a hide whose generation is still current.
    app.state->is_recording->set(true);
    ASSERT_TRUE(overlay_result(*desktop, ok_result("Word")).has_value());
    tasks->advance(2s);
    EXPECT_TRUE(visible());
}

TEST_F(OverlayTest, HideAndProcessingDoNotMoveTheGeneration) {
    ASSERT_TRUE(overlay_result(*desktop, ok_result("Word")).has_value());
    ASSERT_TRUE(hide_overlay(*desktop).has_value());
    EXPECT_FALSE(visible());
    paste_targets->typed_live = true;
    overlay_processing(*desktop);
    tasks->advance(1500ms);
    // The delayed hide still ran and hid the hidden window again.
    EXPECT_EQ(calls(), (std::vector<std::string>{calls()[0], "setHidden()", "setProcessing(true)",
                                                 "setHidden()"}));
}

TEST_F(OverlayTest, IconLookupsSkipBadNamesAndCacheTheAnswer) {
    for (std::string name : {std::string(""), std::string("   "), std::string(201, 'a')}) {
        EXPECT_EQ(app_icon_data_url(*desktop, name).value(), std::nullopt);
    }
    EXPECT_TRUE(icon_requests.empty());
    EXPECT_EQ(app_icon_data_url(*desktop, "Excel").value(), std::nullopt);
    EXPECT_EQ(app_icon_data_url(*desktop, " Excel ").value(), std::nullopt);
    EXPECT_EQ(icon_requests, std::vector<std::string>{"Excel"});
    EXPECT_EQ(app_icon_data_url(*desktop, std::string(200, 'b')).value(), std::nullopt);
    EXPECT_EQ(icon_requests.size(), 2u);
}

TEST_F(OverlayTest, WithoutAnOverlayWindowEverythingSucceedsQuietly) {
    on_loop_thread([this] {
        // A build whose configuration has no overlay.
        windows().set_event_handler(nullptr);
        windows().user_close("overlay");
    });
    ASSERT_FALSE(windows().exists("overlay"));
    EXPECT_TRUE(show_overlay_for_take(*desktop).has_value());
    EXPECT_TRUE(overlay_result(*desktop, ok_result("Word")).has_value());
    EXPECT_TRUE(hide_overlay(*desktop).has_value());
    overlay_processing(*desktop);
    EXPECT_EQ(tasks->pending(), 0u);
}

TEST(Base64, EncodesWithPadding) {
    const std::uint8_t bytes[] = {'M', 'a', 'n', 'y'};
    EXPECT_EQ(base64_encode(bytes, 4), "TWFueQ==");
    EXPECT_EQ(base64_encode(bytes, 3), "TWFu");
    EXPECT_EQ(base64_encode(bytes, 0), "");
}

}  // namespace
}  // namespace mt::app
