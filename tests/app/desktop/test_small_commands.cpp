#include "commands/desktop_commands.h"
#include "app/hotkeys/hotkey_markers.h"
#include "app/hotkeys/recording_shortcut_change.h"
#include "app/lifecycle/setup_flags.h"
#include "app/desktop/small_shell_commands.h"
#include "desktop_fixture.h"
#include "platform/sim/processes.h"
#include "support/wait_limits.h"

#include <future>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

using namespace std::chrono_literals;

class SmallCommandsTest : public DesktopTest {
  public:
    SmallCommandsTest() { setup_finished = false; }

    ~SmallCommandsTest() override { finish_background_call(); }

    std::future<std::expected<void, std::string>>& ensure_in_background() {
        background_ = std::async(std::launch::async, [this] { return ensure_backend_ready(*desktop); });
        return background_;
    }

    // A failed check must not leave the call asleep on the fake clock, or the future's destructor
    // would wait on it for ever: let the set-up finish and move the clock until it answers.
    void finish_background_call() {
        if (!background_.valid()) return;
        setup_finished = true;
        while (background_.wait_for(1ms) != std::future_status::ready) tasks->advance(kBackendReadyPoll);
    }

  private:
    std::future<std::expected<void, std::string>> background_;
};

TEST_F(SmallCommandsTest, EnsureBackendReadyAnswersAtOnceAfterTheSetUp) {
    setup_finished = true;
    EXPECT_TRUE(ensure_backend_ready(*desktop).has_value());
    EXPECT_TRUE(app.state->database->get());
    EXPECT_TRUE(log.contains("[SETUP] Database was missing at runtime; initializing on demand at " +
                             database_file().string()));
}

TEST_F(SmallCommandsTest, EnsureBackendReadyFollowsTheDatabaseStepWithin20Ms) {
    auto& answer = ensure_in_background();
    tasks->wait_for_sleepers(1);
    tasks->advance(100ms);
    // Back asleep with its next wake ahead of the clock: only then has it read the flag.
    ASSERT_TRUE(tasks->wait_until_settled(1, [] { return false; }));
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
    setup_finished = true;
    tasks->advance(20ms);
    ASSERT_EQ(answer.wait_for(mt::testing::kEventLimit), std::future_status::ready);
    EXPECT_TRUE(answer.get().has_value());
    EXPECT_FALSE(log.contains("Start-up had not opened the database"));
}

TEST_F(SmallCommandsTest, EnsureBackendReadyGivesUpWaitingAfter20SecondsAndStillOpens) {
    // A folder where the database file belongs: SQLite cannot open it.
    std::filesystem::create_directories(database_file());
    auto& answer = ensure_in_background();
    for (int i = 0; i < 5000 && answer.wait_for(0s) != std::future_status::ready; ++i) {
        tasks->wait_for_sleepers(1, 100ms);
        tasks->advance(20ms);
    }
    ASSERT_EQ(answer.wait_for(mt::testing::kEventLimit), std::future_status::ready);
    EXPECT_EQ(answer.get().error(),
              "Failed to initialize database: Database connection error: unable to open database file");
    EXPECT_TRUE(log.contains("[SETUP] Start-up had not opened the database after 20 s"));
}

TEST_F(SmallCommandsTest, IdleUnloadAndAutoPasteSwitches) {
    app.state->last_engine_use->store(5);
    set_idle_unload_enabled(*desktop, false);
    EXPECT_TRUE(app.state->idle_unload_disabled->load());
    EXPECT_EQ(app.state->last_engine_use->load(), 5u);
    EXPECT_TRUE(log.contains("idle-unload setting updated: disabled"));
    set_idle_unload_enabled(*desktop, true);
    EXPECT_FALSE(app.state->idle_unload_disabled->load());
    EXPECT_EQ(app.state->last_engine_use->load(), 1'704'067'200u);  // the fake clock's now
    EXPECT_TRUE(log.contains("idle-unload setting updated: enabled"));

    set_auto_paste_enabled(*desktop, false);
    EXPECT_FALSE(desktop->shell.auto_paste_enabled.load());
}

TEST_F(SmallCommandsTest, CommandBodiesAnswerThroughTheRunningDesktop) {
    const commands::CommandContext context{&app, "main"};
    set_running_desktop(nullptr);
    EXPECT_EQ(commands::desktop_commands::ensure_backend_ready(context).error(),
              "This feature is not available yet.");
    set_running_desktop(desktop.get());

    EXPECT_EQ(commands::desktop_commands::check_accessibility_permission(context).value(), true);
    EXPECT_EQ(commands::desktop_commands::check_startup_accessibility(context, true).value(),
              false);
    EXPECT_EQ(
        commands::desktop_commands::check_startup_accessibility(context, std::nullopt).value(),
        false);
    EXPECT_EQ(commands::desktop_commands::open_input_monitoring_settings(context).value(), nullptr);
    EXPECT_EQ(commands::desktop_commands::set_auto_paste_enabled(context, true).value(), nullptr);
    EXPECT_TRUE(desktop->shell.auto_paste_enabled.load());
    EXPECT_EQ(commands::desktop_commands::get_app_icon(context, "  ").value(), nullptr);
    EXPECT_EQ(commands::desktop_commands::hide_overlay(context).value(), nullptr);
    EXPECT_EQ(commands::desktop_commands::get_hotkey_conflicts(context).value(),
              commands::CommandValue::array());

    EXPECT_EQ(commands::desktop_commands::open_mic_settings(context).value(), nullptr);
    EXPECT_EQ(commands::desktop_commands::open_accessibility_settings(context).value(), nullptr);
    auto& processes = dynamic_cast<platform::sim::SimProcesses&>(*app.platform.processes);
    ASSERT_EQ(processes.spawned().size(), 2u);
    EXPECT_EQ(processes.spawned()[0].program, "cmd");
    EXPECT_EQ(processes.spawned()[0].arguments,
              (std::vector<std::string>{"/C", "start", "ms-settings:privacy-microphone"}));
    set_running_desktop(nullptr);
}

TEST_F(SmallCommandsTest, HotkeyConflictsReadTheSharedFolder) {
    const auto dir = hotkey_marker_dir_in(temp.path() / "local");
    const std::uint64_t now = 1'704'067'200;
    ASSERT_TRUE(
        write_hotkey_marker(dir, {4242, "Marrowtindle Legal", "Ctrl+Shift+Space", now - 3}));
    ASSERT_TRUE(write_hotkey_marker(dir, {app.platform.processes->current_id(),
                                          "Marrowtindle Healthcare", "Ctrl+Shift+Space", now}));
    EXPECT_EQ(get_hotkey_conflicts(*desktop), std::vector<std::string>{"Marrowtindle Legal"});
}

}  // namespace
}  // namespace mt::app
