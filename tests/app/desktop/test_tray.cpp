/*
 * Builds the tray menu from application state and database rows, and checks it as plain text after
 * updates, clicks and failures. Menu clicks and icon events are delivered on the loop thread. Some
 * clicks emit an event at once, while others queue a task that runs when the test calls run_ready,
 * so the database or the log must be checked after that call. Tests that need rows open the
 * database themselves, and the icon has to exist before its menu can be read.
 */
#include "app/desktop/tray_icon.h"
#include "desktop_fixture.h"
#include "services/database/dictionary_queries.h"
#include "services/database/time_text.h"
#include "support/background_call.h"
#include "tray_menu_text.h"

#include <ctime>
#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

using namespace std::chrono_literals;

// Noon of the local day `days_back` days before today (plus `later`), as the database stores its
// times: a record made at any hour of the test's run falls on the intended day.
std::string local_noon(int days_back, std::chrono::seconds later = {}) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The day may drop to zero or below; mktime carries it into the month before. On 1 March, one
    // day back gives day 0, which becomes the last day of February.
    local.tm_mday -= days_back;
    local.tm_hour = 12;
    local.tm_min = 0;
    local.tm_sec = 0;
    // A negative value makes mktime work out daylight saving for the resulting day. Keeping
    // today's flag could move the time by an hour across a change.
    local.tm_isdst = -1;
    return services::format_utc_time(std::chrono::system_clock::from_time_t(std::mktime(&local)) +
                                     later);
}

// Gives exactly `count` words with single spaces between them: 3 gives "word word word", and 0
// gives an empty text.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += i == 0 ? "word" : " word";
    return text;
}

class TrayTest : public DesktopTest {
  public:
    // A failed ASSERT leaves this helper, not the test that called it.
    void create_icon() {
        auto created = create_tray_icon(*desktop);
        ASSERT_TRUE(created.has_value()) << created.error();
    }
    // Throws when there is no icon yet, so create_icon has to come before menu() and click().
    platform::TrayIconId icon() { return tray().icons().at(0); }
    std::string menu() { return menu_text(tray().menu(icon()).value()); }
    void click(const std::string& id) {
        on_loop_thread([&] { return tray().click_menu_item(icon(), id); });
    }
    void insert_transcription(const std::string& id, const std::string& text,
                              const std::string& created_at) {
        // The values become part of the SQL text as they stand, so they must not contain a single
        // quote. The one time given serves as both creation and update time.
        execute("INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, "
                "created_at, updated_at) VALUES ('" + id + "', '" + text + "', 'live', 1000, 0.0, '" +
                created_at + "', '" + created_at + "')");
    }
    // Two sets whose names differ only in case: the tray matches a name exactly.
    void insert_sets() {
        execute("INSERT INTO vocab_sets (name, active, created_at) VALUES ('Cardiology', 1, 'c'), "
                "('cardiology', 0, 'c')");
    }
    // Copies name and state out while the database lock is held, so the caller works on the list
    // without it. A failed ASSERT leaves the lambda alone, and the list is then returned empty.
    std::vector<TrayVocabSet> sets_in_database() {
        std::vector<TrayVocabSet> out;
        app.state->database->with([&](std::shared_ptr<services::Database>& database) {
            auto sets = services::list_vocab_sets_with_counts(*database);
            ASSERT_TRUE(sets.has_value());
            for (auto& set : *sets) out.push_back({set.name, set.active});
        });
        return out;
    }
};

TEST_F(TrayTest, TheFirstMenuIsTheIdleOne) {
    create_icon();
    EXPECT_EQ(menu(), menu_text(build_tray_menu_model({})));
    EXPECT_EQ(app.state->tray_icon->get(), icon());
}

TEST_F(TrayTest, FiguresAndSetsComeFromTheDatabase) {
    create_icon();
    open_database();
    // Today: 2440 words at no recorded length save 61 minutes of typing; yesterday makes the
    // streak two days.
    insert_transcription("yesterday", "Dictated the day before.", local_noon(1));
    // These 2435 words and the five of the newest record make 2440. At 40 words a minute that is
    // the 61 minutes shown as "1h 1m".
    insert_transcription("today", words(2435), local_noon(0));
    // One second later than the record before it, so there is no tie over which text is the latest
    // and goes into the menu.
    insert_transcription("newest", "Follow up in two weeks.", local_noon(0, 1s));
    insert_sets();
    // False turns the auto-paste line to OFF; the update without the argument further down has to
    // keep this value.
    ASSERT_TRUE(update_tray_dashboard(*desktop, false).has_value());
    const std::string text = menu();
    EXPECT_NE(text.find("last-transcription | \"Follow up in two weeks.\" (disabled)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Words today: 2440"), std::string::npos) << text;
    EXPECT_NE(text.find("Time saved: 1h 1m"), std::string::npos);
    EXPECT_NE(text.find("Streak: 2 days"), std::string::npos);
    EXPECT_NE(text.find("Auto-paste: OFF"), std::string::npos);
    EXPECT_NE(
        text.find(
            "  vocab-set:Cardiology | [x] Cardiology\n  vocab-set:cardiology | [ ] cardiology"),
        std::string::npos);

    // Without the argument the auto-paste state stays; failing figure queries show zeros.
    execute("DROP TABLE transcriptions; DROP TABLE history_figures");
    ASSERT_TRUE(update_tray_dashboard(*desktop, std::nullopt).has_value());
    EXPECT_NE(menu().find("Auto-paste: OFF"), std::string::npos);
    EXPECT_NE(menu().find("Words today: 0"), std::string::npos);
    EXPECT_NE(menu().find("No transcriptions yet"), std::string::npos);
    // The update itself succeeded: failed queries are logged, and the menu is still set with zeros
    // and the placeholder text.
    EXPECT_TRUE(log.contains("Failed to get dashboard stats for tray: "));
    EXPECT_TRUE(log.contains("Failed to get recent transcription for tray: "));
    EXPECT_TRUE(log.contains("no such table: transcriptions"));
}

TEST_F(TrayTest, StatusFollowsThePageUntilTheNextRebuild) {
    create_icon();
    ASSERT_TRUE(update_tray_status(*desktop, true).has_value());
    EXPECT_NE(menu().find("status | Recording... (disabled)"), std::string::npos);
    EXPECT_NE(menu().find("toggle | Stop Recording\ntoggle-pause | Pause Recording"),
              std::string::npos);
    // The argument changes the menu, not the shared flag. That is why the refresh at the end,
    // which takes no argument, goes back to Ready even though take_paused is still set.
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
    // A version of nothing but spaces withdraws the offer, just as no version does.
    ASSERT_TRUE(set_update_available(*desktop, "   ").has_value());
    EXPECT_TRUE(menu().starts_with("status"));
    // Offered again so that the call with no value has something to withdraw.
    ASSERT_TRUE(set_update_available(*desktop, "2.0.0").has_value());
    ASSERT_TRUE(set_update_available(*desktop, std::nullopt).has_value());
    EXPECT_TRUE(menu().starts_with("status"));
}

TEST_F(TrayTest, CommandsBeforeTheIconAndFailuresToSetTheMenu) {
    // Without an icon the update is no error: it answers with success and creates none.
    EXPECT_TRUE(update_tray_dashboard(*desktop, true).has_value());
    refresh_tray_menu(*desktop);
    EXPECT_TRUE(tray().icons().empty());
    create_icon();
    tray().fail_next("the shell is restarting");
    auto answer = update_tray_status(*desktop, false);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Failed to set tray menu: the shell is restarting");
    // The failure is arranged again for the refresh, which has no answer to check; the test passes
    // if the call simply returns.
    tray().fail_next("the shell is restarting");
    refresh_tray_menu(*desktop);  // ignored
}

TEST_F(TrayTest, ClicksStartTasksAndEmitEventsOnly) {
    create_icon();
    // Created hidden, so finding it visible later shows that a click brought it up.
    on_loop_thread([this] {
        platform::WindowSpec main;
        main.label = "main";
        main.visible = false;
        return windows().create(main);
    });
    // The hot key's handler answers a take still finishing with one log line.
    app.state->take_finishing->store(true);
    const std::string hotkey_ran = "[Hotkey] Ignored: previous take is still processing";
    // The event carries the listener's flag: off, with no listener started.
    click("toggle-wake-word");
    click("toggle-auto-paste");
    click("update");
    EXPECT_TRUE(windows().is_visible("main").value());
    auto events = emitted();
    // Three clicks give three events; showing the main window for the update adds none of its own.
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
    insert_sets();
    // One set is switched on and the other off, so their states are exchanged. If names were
    // matched without regard to case, both clicks could hit the same sets and undo each other,
    // which the expected map would reveal. Neurology is not in the database, and the last click
    // carries an empty name.
    click("vocab-set:cardiology");
    click("vocab-set:Cardiology");
    click("vocab-set:Neurology");
    click("vocab-set:");
    tasks->run_ready();
    std::map<std::string, bool> active;
    for (const auto& set : sets_in_database()) active[set.name] = set.active;
    EXPECT_EQ(active, (std::map<std::string, bool>{{"Cardiology", false}, {"cardiology", true}}));

    // The icon: only a left click's release shows the main window.
    on_loop_thread([this] { return windows().hide("main"); });
    using E = platform::TrayIconEvent;
    // These events differ from the accepted one in a single point each: the button, the button's
    // state, or the kind. The window was hidden first, because the update click had left it
    // visible.
    for (E e : {E{platform::TrayIconEventKind::Click, platform::MouseButton::Right,
                  platform::MouseButtonState::Up},
                E{platform::TrayIconEventKind::Click, platform::MouseButton::Left,
                  platform::MouseButtonState::Down},
                E{platform::TrayIconEventKind::DoubleClick, platform::MouseButton::Left,
                  platform::MouseButtonState::Up}}) {
        on_loop_thread([&] { return tray().icon_event(icon(), e); });
    }
    EXPECT_FALSE(windows().is_visible("main").value());
    // A default event is the left click's release, the one that shows the window.
    on_loop_thread([&] { return tray().icon_event(icon(), E{}); });
    EXPECT_TRUE(windows().is_visible("main").value());

    click("quit");
    // The end may come from another thread, so it is polled for at least one second, 200 rounds of
    // 5 ms, and the loop stops early once an exit code is there. With no code by then the
    // comparison with 0 fails.
    for (int i = 0; i < 200 && !ended_with; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ended_with, 0);
}

TEST_F(TrayTest, RebuildsWhileTheDatabaseLockIsWantedDoNotDeadlock) {
    create_icon();
    open_database();
    insert_sets();
    // A set switch rebuilds the tray through its change event, after the database lock is free.
    set_running_desktop(desktop.get());
    std::atomic<bool> stop{false};
    // Takes the lock again right after letting it go, so the workers nearly always find it wanted.
    // The second callable sets the same flag, the one thing that ends the loop.
    testing::BackgroundCall holder([&] {
        // Long statements holding the database lock, until the test ends.
        while (!stop) {
            app.state->database->with([](auto&) { std::this_thread::sleep_for(1ms); });
        }
    }, [&] { stop = true; });
    std::vector<testing::BackgroundCall<void>> workers;
    for (int w = 0; w < 4; ++w) {
        // `w` is captured by value because the loop changes it while the worker runs; the rest is
        // shared by reference and outlives the calls.
        workers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i) {
                // Offsetting by the worker's number starts the four on different operations. Over
                // 25 rounds a worker does its first kind seven times and the others six times,
                // which makes 25 calls of each kind in all.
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
                        // The queued switch runs on whichever worker gets to it, so set changes
                        // compete with the rebuilds for the same locks.
                        tasks->run_ready();
                        break;
                }
            }
        }, nullptr);
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
        ASSERT_EQ(workers[i].wait_for(30s), std::future_status::ready) << "worker " << i << " is stuck";
    }
    // Stopped after the workers are through, so the database lock was contended during all their
    // calls. The holder is waited for before the desktop is unregistered.
    stop = true;
    holder.get();
    set_running_desktop(nullptr);
}

}  // namespace
}  // namespace mt::app
