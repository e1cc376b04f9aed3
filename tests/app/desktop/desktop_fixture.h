#pragma once
// The program's desktop on the simulated platform with a fake clock: an event loop on its own
// thread, a manual scheduler the test drives, the take's fakes, recorded events, a captured log
// and the program's own database under the test's folders.

#include "app/desktop/desktop.h"
#include "app/desktop/window_events.h"
#include "app/wiring/database_wiring.h"
#include "desktop_fakes.h"
#include "desktop_test_support.h"
#include "log_capture.h"
#include "support/instant_scheduler.h"
#include "support/manual_scheduler.h"
#include "support/take_fakes.h"
#include "platform/sim/desktop_windows.h"
#include "platform/sim/dialogs.h"
#include "platform/sim/fake_clock.h"
#include "platform/sim/global_shortcuts.h"
#include "platform/sim/input_hook.h"
#include "platform/sim/monitors.h"
#include "platform/sim/tray.h"
#include "services/app_config/app_config.h"
#include "services/database/database.h"

#include <thread>

#include <gtest/gtest.h>

namespace mt::app {

struct EmittedEvent {
    std::string label;  // empty: every window
    std::string event;
    nlohmann::json payload;
};

class DesktopTest : public ::testing::Test {
  public:
    explicit DesktopTest(std::vector<platform::MonitorInfo> monitors = {}) {
        platform::SimOptions options;
        options.folders_root = temp.path();
        options.fake_clock = true;
        options.monitors = std::move(monitors);
        app.platform = platform::make_sim_platform(options);
        app.config = services::app_config::app_config();
        app.state = services::AppState::create();
        app.arguments = {"/opt/marrowtindle/marrowtindle"};
        app.end_process = [this](int code) { ended_with = code; };
        clock = dynamic_cast<platform::sim::FakeClock*>(app.platform.clock.get());
        tasks = std::make_unique<ManualScheduler>(*clock);
        loop_thread = std::thread([this] { app.platform.event_loop->run(); });
        takes = std::make_unique<testing::FakeTakeParts>(app.state, take_tasks, *app.platform.audio_capture,
                                                         *app.platform.audio_playback, *clock,
                                                         temp.path() / "data");
        auto made_targets = std::make_unique<FakePasteTargets>();
        auto made_jobs = std::make_unique<RecordedStartupJobs>();
        paste_targets = made_targets.get();
        jobs = made_jobs.get();
        desktop = std::make_unique<Desktop>(app, *tasks, takes->links, std::move(made_targets),
                                            std::move(made_jobs));
        desktop->default_window_icon = services::app_config::default_window_icon();
        desktop->emit = [this](std::string_view event, const nlohmann::json& payload) {
            std::lock_guard lock(events_mutex);
            events.push_back({"", std::string(event), payload});
        };
        desktop->emit_to = [this](std::string_view label, std::string_view event,
                                  const nlohmann::json& payload) {
            std::lock_guard lock(events_mutex);
            events.push_back({std::string(label), std::string(event), payload});
        };
        app.platform.windows->set_event_handler(
            [this](const platform::WindowEvent& e) { return on_window_event(*desktop, e); });
    }

    ~DesktopTest() override {
        desktop.reset();
        app.platform.event_loop->quit(0);
        loop_thread.join();
    }

    template <class F>
    auto on_loop_thread(F&& f) {
        return app.platform.event_loop->post_and_wait(std::forward<F>(f)).value();
    }

    std::vector<EmittedEvent> emitted() {
        std::lock_guard lock(events_mutex);
        return events;
    }

    platform::sim::SimWindows& windows() {
        return dynamic_cast<platform::sim::SimWindows&>(*app.platform.windows);
    }
    platform::sim::SimMonitors& monitors() {
        return dynamic_cast<platform::sim::SimMonitors&>(*app.platform.monitors);
    }
    platform::sim::SimTray& tray() {
        return dynamic_cast<platform::sim::SimTray&>(*app.platform.tray);
    }
    platform::sim::SimDialogs& dialogs() {
        return dynamic_cast<platform::sim::SimDialogs&>(*app.platform.dialogs);
    }
    platform::sim::SimGlobalShortcuts& shortcuts() {
        return dynamic_cast<platform::sim::SimGlobalShortcuts&>(*app.platform.global_shortcuts);
    }
    platform::sim::SimInputHook& input() {
        return dynamic_cast<platform::sim::SimInputHook&>(*app.platform.input_hook);
    }

    std::filesystem::path database_file() {
        return temp.path() / "roaming" / app.config.identifier / "marrowtindle.db";
    }

    // Opens the program's database into the state's slot, as the set-up does.
    void open_database() {
        const auto opened = open_database_into_state(app, false);
        ASSERT_TRUE(opened.has_value()) << opened.error();
    }

    void execute(const std::string& sql) {
        app.state->database->with([&](std::shared_ptr<services::Database>& database) {
            ASSERT_TRUE(database);
            ASSERT_TRUE(database->execute_batch(sql.c_str()).has_value()) << sql;
        });
    }

    // Creates a window of the built-in configuration, as the framework does at start-up.
    void create_configured_window(std::string_view label) {
        const auto* config = services::app_config::find_window(app.config, label);
        ASSERT_NE(config, nullptr);
        on_loop_thread([&] {
            return app.platform.windows->create(services::app_config::window_description(*config, ""));
        });
    }

    TempDir temp;
    LogCapture log;
    AppHandle app;
    platform::sim::FakeClock* clock = nullptr;
    std::unique_ptr<ManualScheduler> tasks;
    std::thread loop_thread;
    // The take's waits return at once: a pause from the tray does not wait for the test's clock.
    std::shared_ptr<testing::InstantScheduler> take_tasks = std::make_shared<testing::InstantScheduler>();
    std::unique_ptr<testing::FakeTakeParts> takes;
    std::unique_ptr<Desktop> desktop;
    // The desktop's own, kept for the test to set and read.
    FakePasteTargets* paste_targets = nullptr;
    RecordedStartupJobs* jobs = nullptr;
    std::optional<int> ended_with;
    std::mutex events_mutex;
    std::vector<EmittedEvent> events;
};

}  // namespace mt::app
