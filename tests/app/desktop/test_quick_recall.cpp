#include "app/desktop/main_window.h"
#include "app/desktop/quick_recall.h"
#include "desktop_fixture.h"

#include <gtest/gtest.h>

namespace mt::app {
namespace {

using namespace std::chrono_literals;

class QuickRecallTest : public DesktopTest {
  public:
    QuickRecallTest() {
        create_configured_window("recall");
    }

    void press(platform::ShortcutState state = platform::ShortcutState::Pressed) {
        on_loop_thread([&] { show_quick_recall(*desktop, state); });
    }
    void set_focus(bool focused) {
        on_loop_thread([&] { windows().user_set_focus("recall", focused); });
    }
    bool visible() { return windows().is_visible("recall").value(); }

    int shown_events() {
        int n = 0;
        for (const auto& e : emitted()) n += (e.label == "recall" && e.event == "recall-shown");
        return n;
    }
};

TEST_F(QuickRecallTest, APressOpensTheWindowAndAReleaseDoesNothing) {
    press();
    press(platform::ShortcutState::Released);
    EXPECT_TRUE(visible());
    EXPECT_TRUE(windows().is_focused("recall").value());
    EXPECT_EQ(shown_events(), 1);
    EXPECT_TRUE(log.contains("Quick Recall: no app to paste into is known"));
    paste_targets->current_target = "Word";
    press();
    EXPECT_TRUE(log.contains("Quick Recall: stored previous app: Word"));
    EXPECT_EQ(shown_events(), 2);
}

TEST_F(QuickRecallTest, AFocusLossRightAfterOpeningIsCheckedAgainLater) {
    press();
    tasks->advance(100ms);
    set_focus(false);
    EXPECT_TRUE(visible());
    tasks->advance(200ms);
    set_focus(true);
    tasks->advance(1s);
    EXPECT_TRUE(visible());  // it had the focus again

    press();
    tasks->advance(100ms);
    set_focus(false);
    tasks->advance(349ms);
    EXPECT_TRUE(visible());
    tasks->advance(1ms);
    EXPECT_FALSE(visible());
}

TEST_F(QuickRecallTest, ALaterFocusLossHidesAtOnceAndANewPressCancelsAPendingHide) {
    press();
    tasks->advance(1s);
    set_focus(false);
    EXPECT_FALSE(visible());

    press();
    tasks->advance(100ms);
    set_focus(false);
    tasks->advance(200ms);
    press();  // opens again: a new generation
    set_focus(false);
    on_loop_thread([this] { return windows().show("recall"); });
    tasks->advance(2s);
    // The first pending hide was void; the second one (after the new press) ran its own check.
    EXPECT_EQ(tasks->pending(), 0u);
}

TEST_F(QuickRecallTest, AFailedPasteWatchHidesAnUntouchedWindowAfterEightSeconds) {
    press();
    set_focus(false);  // right after opening: rechecked, not hidden
    const std::uint64_t generation = note_recall_activity(*desktop);
    on_loop_thread([this] { return windows().show("recall"); });
    hide_recall_after_failed_paste(*desktop, generation);
    tasks->advance(250ms * 31);
    EXPECT_TRUE(visible());
    EXPECT_FALSE(log.contains("never got focus"));
    tasks->advance(250ms);
    EXPECT_FALSE(visible());
    EXPECT_TRUE(log.contains("Quick Recall never got focus after a failed paste; hiding it"));
}

TEST_F(QuickRecallTest, AFailedPasteWatchEndsWhenTheUserWorksWithTheWindow) {
    press();
    // The failed paste hid the window, then showed it again without the focus.
    on_loop_thread([this] { return windows().hide("recall"); });
    const std::uint64_t generation = note_recall_activity(*desktop);
    on_loop_thread([this] { return windows().show("recall"); });
    hide_recall_after_failed_paste(*desktop, generation);
    tasks->advance(2s);
    EXPECT_TRUE(visible());
    set_focus(true);
    tasks->advance(10s);
    EXPECT_TRUE(visible());
    EXPECT_EQ(tasks->pending(), 0u);

    // The user hid it: the watch ends at its next check, without a log line.
    const std::uint64_t second = note_recall_activity(*desktop);
    set_focus(false);
    hide_recall_after_failed_paste(*desktop, second);
    on_loop_thread([this] { return windows().hide("recall"); });
    tasks->advance(10s);
    EXPECT_FALSE(log.contains("never got focus"));
}

TEST_F(QuickRecallTest, MainWindowCommands) {
    // hide_window on a hidden window answers null.
    create_configured_window("recall");              // no-op: exists
    EXPECT_TRUE(hide_window(*desktop).has_value());  // no main window yet
    on_loop_thread([this] {
        platform::WindowSpec main;
        main.label = "main";
        main.visible = false;
        return windows().create(main);
    });
    EXPECT_TRUE(hide_window(*desktop).has_value());
    ASSERT_TRUE(toggle_window(*desktop).has_value());
    EXPECT_TRUE(windows().is_visible("main").value());
    EXPECT_TRUE(windows().is_focused("main").value());
    on_loop_thread([this] { return windows().minimize("main"); });
    ASSERT_TRUE(toggle_window(*desktop).has_value());
    EXPECT_FALSE(windows().is_visible("main").value());
}

TEST_F(QuickRecallTest, ShowingTheMainWindowUsesAPendingPositionOnce) {
    on_loop_thread([this] {
        platform::WindowSpec main;
        main.label = "main";
        main.visible = false;
        return windows().create(main);
    });
    desktop->shell.pending_main_window_position.set(platform::PhysicalPosition{40, 30});
    show_main_window(*desktop);
    EXPECT_EQ(windows().outer_position("main").value(), (platform::PhysicalPosition{40, 30}));
    on_loop_thread([this] { windows().user_move("main", {500, 500}); });
    show_main_window(*desktop);
    EXPECT_EQ(windows().outer_position("main").value(), (platform::PhysicalPosition{500, 500}));
    // Our own window in front is no paste target; another application is.
    EXPECT_TRUE(paste_targets->take_targets_set.empty());
    paste_targets->front_outside_shell = ForegroundApp{"Word", 9, 9};
    show_main_window(*desktop);
    EXPECT_EQ(paste_targets->take_targets_set, std::vector<std::string>{"Word"});
}

}  // namespace
}  // namespace mt::app
