/*
 * Raises exit events and second launches on a simulated app and checks what they leave behind: the
 * ending code, the marker files, the log and the window. The base fixture puts both marker files
 * on disk and runs the event loop on its own thread; the second fixture adds a hidden, minimized
 * main window. Exit events are raised from the test's own thread, while window work goes through
 * the loop. The flags setup_failed and restart_requested outlive a test, so tear-down clears them.
 */
#include "app/hotkeys/hotkey_marker_file.h"
#include "app/lifecycle/run_events.h"
#include "services/session/running_edition.h"
#include "app/lifecycle/second_instance.h"
#include "app/lifecycle/session_marker.h"
#include "app/lifecycle/setup_flags.h"
#include "platform/sim/desktop_windows.h"
#include "support/log_capture.h"
#include "support/sim_app.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

namespace fs = std::filesystem;

class RunEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        setup_session_marker(log_folder());
        marker = session_marker_path(log_folder(), services::running_edition(),
                                     sim.app.platform.processes->current_id());
        hotkey_marker = *hotkey_marker_path(*sim.app.platform.known_folders,
                                            sim.app.platform.processes->current_id());
        // An output stream does not create missing folders, so without this the next line would
        // write nothing.
        fs::create_directories(hotkey_marker.parent_path());
        std::ofstream(hotkey_marker) << "{}";
        // The tests later expect this file to be gone, which would prove nothing had it never been
        // written.
        ASSERT_TRUE(fs::exists(marker));
        loop_thread = std::thread([this] { sim.app.platform.event_loop->run(); });
    }
    void TearDown() override {
        // The loop has to be told to quit before the join, which otherwise waits for a run() that
        // does not return.
        sim.app.platform.event_loop->quit(0);
        loop_thread.join();
        setup_failed.store(false);
        restart_requested.store(false);
    }
    fs::path log_folder() { return *sim.app.log_folder(); }

    // Runs `job` on the event loop, then waits for what it posted there.
    void on_loop(std::function<void()> job) {
        // The test thread blocks until the job has run, so jobs may capture the test's locals by
        // reference and the test may read them afterwards.
        auto& loop = *sim.app.platform.event_loop;
        (void)loop.post_and_wait(job);
        (void)loop.post_and_wait([] {});
    }

    // Declared first because the simulated app and the log take their paths from it; members are
    // destroyed in reverse, so the folder outlives both.
    testing::TemporaryFolder root;
    testing::SimApp sim{root.path()};
    testing::LogCapture log{root.path() / "test.log"};
    fs::path marker;
    fs::path hotkey_marker;
    std::thread loop_thread;
};

TEST_F(RunEvents, AnExitRequestEndsWithZeroWhateverCodeWasAsked) {
    for (const int code : {0, 7}) {
        // Cleared so that the 0 expected for code 7 cannot be left over from code 0.
        sim.ended_with.reset();
        on_run_event(sim.app, ExitRequested{code});
        EXPECT_EQ(sim.ended_with, 0);
    }
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(hotkey_marker));
    EXPECT_TRUE(
        log.has_message("Clean exit: ending the process now, bypassing the destructor phase"));
}

// A restart takes two events. The request removes the session marker and sets the flag but keeps
// the hot-key marker; the loop's end then removes that one, clears the flag and records no ending
// code.
TEST_F(RunEvents, TheRestartCodeLetsTheLoopEndAndReturns) {
    on_run_event(sim.app, ExitRequested{kRestartExitCode});
    EXPECT_FALSE(sim.ended_with);
    EXPECT_TRUE(restart_requested.load());
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(hotkey_marker)) << "removed at the final exit";

    on_run_event(sim.app, LoopExit{});
    EXPECT_FALSE(sim.ended_with) << "the restart path returns normally";
    EXPECT_FALSE(restart_requested.load());
    EXPECT_FALSE(fs::exists(hotkey_marker));
}

TEST_F(RunEvents, TheFinalExitWithoutRestartEndsAtOnce) {
    on_run_event(sim.app, LoopExit{});
    EXPECT_EQ(sim.ended_with, 0);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(RunEvents, AfterAFailedSetUpTheMarkerStaysAndTheCodeIsOne) {
    // The flag outweighs the requested 0. The marker left behind is what a later launch takes as
    // the sign of an unclean exit.
    setup_failed.store(true);
    on_run_event(sim.app, ExitRequested{0});
    EXPECT_EQ(sim.ended_with, 1);
    EXPECT_TRUE(fs::exists(marker));
}

class SecondInstance : public RunEvents {
  protected:
    platform::sim::SimWindows& windows() {
        return dynamic_cast<platform::sim::SimWindows&>(*sim.app.platform.windows);
    }
    void make_hidden_main_window() {
        // A failed ASSERT in here leaves only the lambda, not the test.
        on_loop([&] {
            platform::WindowSpec window_definition;
            window_definition.label = "main";
            window_definition.visible = false;
            ASSERT_TRUE(windows().create(window_definition));
            ASSERT_TRUE(windows().minimize("main"));
        });
    }
    base::Guarded<std::string> address_line{"Main window: http://127.0.0.1:9/#token=t\n"};
};

TEST_F(SecondInstance, ALaunchAtLoginIsIgnored) {
    make_hidden_main_window();
    // Starts as a non-empty text, so the empty answer must have come from the handler.
    std::string answer = "unset";
    on_loop([&] {
        answer = on_second_instance(sim.app, {{"marrowtindle", "--x", "--autostart"}, "/"},
                                    address_line);
    });
    EXPECT_EQ(answer, "");
    EXPECT_FALSE(windows().is_visible("main").value());
    EXPECT_TRUE(
        log.has_message("A second launch at login was ignored; the app is already running"));
}

TEST_F(SecondInstance, AnyOtherLaunchShowsTheRunningWindowAndAnswersItsAddress) {
    make_hidden_main_window();
    std::string answer;
    // The argument merely begins with "--autostart", so this launch counts as an ordinary one: the
    // match is on the whole word.
    on_loop([&] {
        answer =
            on_second_instance(sim.app, {{"marrowtindle", "--autostarted"}, "/"}, address_line);
    });
    // The simulated desktop shows no windows of its own: the address is the way back.
    EXPECT_EQ(answer, "Main window: http://127.0.0.1:9/#token=t\n");
    EXPECT_TRUE(windows().is_visible("main").value());
    EXPECT_TRUE(windows().is_focused("main").value());
    EXPECT_FALSE(windows().is_minimized("main").value());
    EXPECT_TRUE(log.has_message("A second launch was stopped; showing the running window"));
}

}  // namespace
}  // namespace mt::app
