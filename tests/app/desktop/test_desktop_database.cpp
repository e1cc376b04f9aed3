// The desktop against a real SQLite database: the set-up's database step, the on-demand open of
// ensure_backend_ready, and the tray's figures and vocabulary sets.

#include "app/wiring/dictionary_wiring.h"
#include "app/lifecycle/setup_flags.h"
#include "app/desktop/small_shell_commands.h"
#include "app/desktop/tray_icon.h"
#include "commands/command_table.h"
#include "platform/web/invoke_call.h"
#include "desktop_fixture.h"
#include "services/database/time_text.h"
#include "services/dictionary/vocab_sets.h"
#include "tray_menu_text.h"
#include "support/background_call.h"

#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

namespace fs = std::filesystem;

using DesktopDatabaseTest = DesktopTest;

TEST_F(DesktopDatabaseTest, EnsureBackendReadyOpensTheDatabaseOnDemand) {
    setup_finished = true;
    ASSERT_TRUE(ensure_backend_ready(*desktop).has_value());
    EXPECT_TRUE(app.state->database->get());
    EXPECT_TRUE(fs::exists(database_file()));
    // Already open: answered at once, the same connection kept.
    const auto first = app.state->database->get();
    ASSERT_TRUE(ensure_backend_ready(*desktop).has_value());
    EXPECT_EQ(app.state->database->get(), first);
}

TEST_F(DesktopDatabaseTest, TheTrayShowsTodaysFiguresAndTheSets) {
    open_database();
    ASSERT_TRUE(create_tray_icon(*desktop).has_value());
    const std::string now = services::format_utc_time(std::chrono::system_clock::now());
    execute(
        "INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, "
        "created_at, updated_at) VALUES ('a', 'one two three four five six seven eight nine "
        "ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen "
        "twenty twenty-one twenty-two twenty-three twenty-four twenty-five', 'live', 1000, "
        "1.0, '" +
        now + "', '" + now +
        "');"
        "INSERT INTO vocab_sets (name, active, created_at) VALUES ('Cardiology', 1, 'c'), "
        "('billing', 0, 'c');");
    ASSERT_TRUE(update_tray_dashboard(*desktop, true).has_value());
    const std::string text = menu_text(tray().menu(tray().icons().at(0)).value());
    EXPECT_NE(text.find("last-transcription | \"one two three four five six seven eight ...\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("words-today | Words today: 25 (disabled)"), std::string::npos) << text;
    EXPECT_NE(text.find("streak | Streak: 1 day (disabled)"), std::string::npos) << text;
    EXPECT_NE(text.find("> Vocabulary sets\n  vocab-set:billing | [ ] billing\n"
                        "  vocab-set:Cardiology | [x] Cardiology\n"),
              std::string::npos)
        << text;
}

// A long write (the edition's preload holds the writer for its whole transaction) leaves the
// tray's figures and the statistics pages readable: the tray is rebuilt at every take's start and
// stop, and a page call that waited on the writer would hold one of the few connections that the
// browser keeps for the whole program, the take's own calls among them.
TEST_F(DesktopDatabaseTest, TheTrayAndTheStatisticsAnswerWhileAWriteHoldsTheDatabase) {
    open_database();
    ASSERT_TRUE(create_tray_icon(*desktop).has_value());
    const std::string now = services::format_utc_time(std::chrono::system_clock::now());
    execute("INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, created_at, "
            "updated_at) VALUES ('a', 'one two three', 'live', 1000, 1.0, '" + now + "', '" + now + "');"
            "INSERT INTO vocab_sets (name, active, created_at) VALUES ('Cardiology', 1, 'c')");
    std::promise<void> held;
    auto write_began = held.get_future();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::once_flag let_go;
    const auto unblock = [&] { std::call_once(let_go, [&] { release.set_value(); }); };
    mt::testing::BackgroundCall writer(
        [&] {
            app.state->database->with([&](std::shared_ptr<services::Database>& database) {
                // Uncommitted until the test lets go: the reads see the file as it was before.
                ASSERT_TRUE(database->execute("BEGIN IMMEDIATE"));
                ASSERT_TRUE(database->execute("UPDATE transcriptions SET text = 'changed'"));
                held.set_value();
                (void)released.wait_for(mt::testing::kEventLimit);
                ASSERT_TRUE(database->execute("COMMIT"));
            });
        },
        unblock);
    ASSERT_EQ(write_began.wait_for(mt::testing::kEventLimit), std::future_status::ready) << "the write never began";

    mt::testing::BackgroundCall tray_call([&] { return update_tray_status(*desktop, false); }, unblock);
    ASSERT_EQ(tray_call.wait_for(mt::testing::kEventLimit), std::future_status::ready)
        << "the tray waited for the write";
    EXPECT_TRUE(tray_call.get().has_value());
    const std::string menu = menu_text(tray().menu(tray().icons().at(0)).value());
    EXPECT_NE(menu.find("last-transcription | \"one two three\""), std::string::npos) << menu;
    EXPECT_NE(menu.find("vocab-set:Cardiology | [x] Cardiology"), std::string::npos) << menu;

    const commands::CommandContext context{&app, "main"};
    for (const char* name : {"get_dashboard_stats", "get_today_stats", "get_history_stats", "get_daily_activity",
                             "get_hourly_activity", "get_top_apps", "get_previous_period_stats"}) {
        SCOPED_TRACE(name);
        auto arguments = std::string(name) == "get_previous_period_stats" ? nlohmann::json{{"days", 7}}
                                                                           : nlohmann::json::object();
        mt::testing::BackgroundCall stats(
            [&] { return commands::command_table().find(name)->invoke(context, std::move(arguments)); }, unblock);
        ASSERT_EQ(stats.wait_for(mt::testing::kEventLimit), std::future_status::ready) << "it waited for the write";
        auto reply = stats.get();
        EXPECT_TRUE(reply.has_value()) << reply.error();
    }
    unblock();
}

// Both must finish: a switch that called the tray rebuild or the prompt hand-over while holding
// the database lock would wait for itself, and the command behind it for ever.
TEST_F(DesktopDatabaseTest, ATraySwitchAndACommandBothFinish) {
    open_database();
    ASSERT_TRUE(create_tray_icon(*desktop).has_value());
    execute("INSERT INTO vocab_sets (name, active, created_at) VALUES ('Cardiology', 1, 'c');"
            "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
            "created_at, vocab_set) VALUES ('a', 'stent', '[\"stint\"]', 'general', 1, 'general', "
            "'c', 'Cardiology')");
    set_running_desktop(desktop.get());
    std::promise<std::expected<void, std::string>> switched;
    std::promise<commands::CommandResult> listed;
    std::thread tray_path([&] {
        // What the tray's click runs once it has read the set's flag.
        switched.set_value(services::dictionary::switch_vocab_set(dictionary_links(app), "Cardiology", false));
    });
    std::thread command_path([&] {
        const commands::CommandContext context{&app, "main"};
        listed.set_value(commands::command_table().find("get_dictionary")->invoke(context, nlohmann::json::object()));
    });
    auto switch_done = switched.get_future();
    auto list_done = listed.get_future();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (switch_done.wait_until(deadline) != std::future_status::ready ||
        list_done.wait_until(deadline) != std::future_status::ready) {
        std::fprintf(stderr, "the tray switch or the command never finished\n");
        std::_Exit(1);  // the threads hold the locks for ever; nothing can be torn down
    }
    tray_path.join();
    command_path.join();
    set_running_desktop(nullptr);
    EXPECT_TRUE(switch_done.get().has_value());
    auto reply = list_done.get();
    ASSERT_TRUE(reply.has_value()) << reply.error();
    const auto text = platform::web::preserialized_json_text(*reply);
    ASSERT_TRUE(text);
    EXPECT_EQ(nlohmann::json::parse(*text).at(0).at("vocab_set"), "Cardiology");
    // The switch rebuilt the menu from the database after releasing it.
    const std::string menu = menu_text(tray().menu(tray().icons().at(0)).value());
    EXPECT_NE(menu.find("vocab-set:Cardiology | [ ] Cardiology"), std::string::npos) << menu;
}

}  // namespace
}  // namespace mt::app
