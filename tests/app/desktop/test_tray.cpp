#include "app/desktop/tray_icon.h"
#include "desktop_fixture.h"
#include "support/background_call.h"
#include "tray_menu_text.h"

#include <vector>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

using namespace std::chrono_literals;

// The tray only hands the connection to the queries; they are the test's own here.
std::shared_ptr<services::Database> stand_in_database() {
    static int token = 0;
    return std::shared_ptr<services::Database>(reinterpret_cast<services::Database*>(&token),
                                               [](services::Database*) {});
}

class TrayTest : public DesktopTest {
  public:
    TrayTest() {
        auto& n = desktop->neighbours;
        n.usage_today = [this](services::Database&) -> std::expected<UsageToday, std::string> {
            if (usage_error) return std::unexpected(*usage_error);
            return usage;
        };
        n.newest_transcription_text =
            [this](services::Database&) -> std::expected<std::optional<std::string>, std::string> {
            return newest;
        };
        n.vocab_sets_with_counts =
            [this](services::Database&) -> std::expected<std::vector<TrayVocabSet>, std::string> {
            std::lock_guard lock(sets_mutex);
            return sets;
        };
    }

    void create_icon() {
        auto created = create_tray_icon(*desktop);
        ASSERT_TRUE(created.has_value()) << created.error();
    }
    platform::TrayIconId icon() { return tray().icons().at(0); }
    std::string menu() { return menu_text(tray().menu(icon()).value()); }
    void open_database() { app.state->database->set(stand_in_database()); }
    void click(const std::string& id) {
        on_loop_thread([&] { return tray().click_menu_item(icon(), id); });
    }

    UsageToday usage{1234, 61, 2};
    std::optional<std::string> usage_error;
    std::expected<std::optional<std::string>, std::string> newest =
        std::optional<std::string>("Follow up in two weeks.");
    std::mutex sets_mutex;
    std::vector<TrayVocabSet> sets{{"Cardiology", true}, {"cardiology", false}};
};

TEST_F(TrayTest, TheFirstMenuIsTheIdleOne) {
    create_icon();
    EXPECT_EQ(menu(), menu_text(build_tray_menu_model({})));
    EXPECT_EQ(app.state->tray_icon->get(), icon());
}

TEST_F(TrayTest, FiguresAndSetsComeFromTheDatabase) {
    create_icon();
    open_database();
    ASSERT_TRUE(update_tray_dashboard(*desktop, false).has_value());
    const std::string text = menu();
    EXPECT_NE(text.find("last-transcription | \"Follow up in two weeks.\" (disabled)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Words today: 1234"), std::string::npos);
    EXPECT_NE(text.find("Time saved: 1h 1m"), std::string::npos);
    EXPECT_NE(text.find("Streak: 2 days"), std::string::npos);
    EXPECT_NE(text.find("Auto-paste: OFF"), std::string::npos);
    EXPECT_NE(
        text.find(
            "  vocab-set:Cardiology | [x] Cardiology\n  vocab-set:cardiology | [ ] cardiology"),
        std::string::npos);

    // Without the argument the auto-paste state stays; failing figure queries show zeros.
    usage_error = "Query error: no such table";
    newest = std::unexpected(std::string("Query error: busy"));
    ASSERT_TRUE(update_tray_dashboard(*desktop, std::nullopt).has_value());
    EXPECT_NE(menu().find("Auto-paste: OFF"), std::string::npos);
    EXPECT_NE(menu().find("Words today: 0"), std::string::npos);
    EXPECT_NE(menu().find("No transcriptions yet"), std::string::npos);
    EXPECT_TRUE(log.contains("Failed to get dashboard stats for tray: Query error: no such table"));
    EXPECT_TRUE(log.contains("Failed to get recent transcription for tray: Query error: busy"));
}

TEST_F(TrayTest, StatusFollowsThePageUntilTheNextRebuild) {
    create_icon();
    ASSERT_TRUE(update_tray_status(*desktop, true).has_value());
    EXPECT_NE(menu().find("status | Recording... (disabled)"), std::string::npos);
    EXPECT_NE(menu().find("toggle | Stop Recording\ntoggle-pause | Pause Recording"),
              std::string::npos);
    EXPECT_FALSE(app.state->is_recording->get());
    app.state->take_paused->store(true);
    ASSERT_TRUE(update_tray_status(*desktop, true).has_value());
    EXPECT_NE(menu().find("status | Paused (disabled)"), std::string::npos);
    EXPECT_NE(menu().find("toggle-pause | Resume Recording"), std::string::npos);
    refresh_tray_menu(*desktop);
    EXPECT_NE(menu().find("status | Ready (disabled)"), std::string::npos);
}

TEST_F(TrayTest, AnOfferedUpdateLeadsTheMenuUntilWithdrawn) {
    create_icon();
    ASSERT_TRUE(set_update_available(*desktop, "  1.7.0 ").has_value());
    EXPECT_TRUE(menu().starts_with("update | Update available: 1.7.0\n----\nstatus"));
    ASSERT_TRUE(set_update_available(*desktop, "   ").has_value());
    EXPECT_TRUE(menu().starts_with("status"));
    ASSERT_TRUE(set_update_available(*desktop, "2.0.0").has_value());
    ASSERT_TRUE(set_update_available(*desktop, std::nullopt).has_value());
    EXPECT_TRUE(menu().starts_with("status"));
}

TEST_F(TrayTest, CommandsBeforeTheIconAndFailuresToSetTheMenu) {
    EXPECT_TRUE(update_tray_dashboard(*desktop, true).has_value());
    refresh_tray_menu(*desktop);
    EXPECT_TRUE(tray().icons().empty());
    create_icon();
    tray().fail_next("the shell is restarting");
    auto answer = update_tray_status(*desktop, false);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Failed to set tray menu: the shell is restarting");
    tray().fail_next("the shell is restarting");
    refresh_tray_menu(*desktop);  // ignored
}

TEST_F(TrayTest, ClicksStartTasksAndEmitEventsOnly) {
    create_icon();
    on_loop_thread([this] {
        platform::WindowSpec main;
        main.label = "main";
        main.visible = false;
        return windows().create(main);
    });
    // The hot key's handler answers a take still finishing with one log line.
    app.state->take_finishing->store(true);
    const std::string hotkey_ran = "[Hotkey] Ignored: previous take is still processing";
    std::vector<std::pair<std::string, bool>> switched;
    desktop->neighbours.switch_vocab_set = [&](AppHandle&, const std::string& name,
                                               bool active) -> Outcome {
        switched.emplace_back(name, active);
        return {};
    };

    // The event carries the listener's flag: off, with no listener started.
    click("toggle-wake-word");
    click("toggle-auto-paste");
    click("update");
    EXPECT_TRUE(windows().is_visible("main").value());
    auto events = emitted();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event, "tray-toggle-wake-word");
    EXPECT_EQ(events[0].payload, false);
    EXPECT_EQ(events[1].event, "tray-toggle-auto-paste");
    EXPECT_EQ(events[2].event, "tray-open-update");

    click("toggle");
    click("toggle-pause");
    EXPECT_FALSE(log.contains(hotkey_ran));  // started, not run by the click
    tasks->run_ready();
    EXPECT_TRUE(log.contains(hotkey_ran));
    EXPECT_TRUE(log.contains("[Pause] tray pause or resume refused: Not currently recording"));
    app.state->take_finishing->store(false);

    // Sets: the state at the moment of the click decides; a set that is gone does nothing.
    open_database();
    click("vocab-set:cardiology");
    click("vocab-set:Cardiology");
    click("vocab-set:Neurology");
    click("vocab-set:");
    tasks->run_ready();
    EXPECT_EQ(switched, (std::vector<std::pair<std::string, bool>>{{"cardiology", true},
                                                                   {"Cardiology", false}}));

    // The icon: only a left click's release shows the main window.
    on_loop_thread([this] { return windows().hide("main"); });
    using E = platform::TrayIconEvent;
    for (E e : {E{platform::TrayIconEventKind::Click, platform::MouseButton::Right,
                  platform::MouseButtonState::Up},
                E{platform::TrayIconEventKind::Click, platform::MouseButton::Left,
                  platform::MouseButtonState::Down},
                E{platform::TrayIconEventKind::DoubleClick, platform::MouseButton::Left,
                  platform::MouseButtonState::Up}}) {
        on_loop_thread([&] { return tray().icon_event(icon(), e); });
    }
    EXPECT_FALSE(windows().is_visible("main").value());
    on_loop_thread([&] { return tray().icon_event(icon(), E{}); });
    EXPECT_TRUE(windows().is_visible("main").value());

    click("quit");
    for (int i = 0; i < 200 && !ended_with; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ended_with, 0);
}

TEST_F(TrayTest, RebuildsWhileTheDatabaseLockIsWantedDoNotDeadlock) {
    create_icon();
    open_database();
    // A set switch rebuilds the tray as its change event does, after the database lock is free.
    desktop->neighbours.switch_vocab_set = [this](AppHandle&, const std::string&, bool) -> Outcome {
        refresh_tray_menu(*desktop);
        return {};
    };
    std::atomic<bool> stop{false};
    testing::BackgroundCall holder([&] {
        // Long statements holding the database lock, until the test ends.
        while (!stop) {
            app.state->database->with([](auto&) { std::this_thread::sleep_for(1ms); });
        }
    }, [&] { stop = true; });
    std::vector<testing::BackgroundCall<void>> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i) {
                switch ((w + i) % 4) {
                    case 0:
                        refresh_tray_menu(*desktop);
                        break;
                    case 1:
                        (void)update_tray_dashboard(*desktop, i % 2 == 0);
                        break;
                    case 2:
                        (void)update_tray_status(*desktop, true);
                        break;
                    case 3:
                        click("vocab-set:Cardiology");
                        tasks->run_ready();
                        break;
                }
            }
        }, nullptr);
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
        ASSERT_EQ(workers[i].wait_for(30s), std::future_status::ready) << "worker " << i << " is stuck";
    }
    stop = true;
    holder.get();
}

}  // namespace
}  // namespace mt::app
