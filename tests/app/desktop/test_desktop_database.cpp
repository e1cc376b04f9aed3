// The desktop against a real SQLite database: the set-up's database step, the on-demand open of
// ensure_backend_ready, and the tray's figures and vocabulary sets.

#include "app/desktop_wiring.h"
#include "app/setup_flags.h"
#include "app/small_shell_commands.h"
#include "app/tray.h"
#include "desktop_fixture.h"
#include "services/database/database.h"
#include "services/database/time_text.h"
#include "tray_menu_text.h"

#include <gtest/gtest.h>

namespace mt::app {
namespace {

namespace fs = std::filesystem;

class DesktopDatabaseTest : public DesktopTest {
  public:
    DesktopDatabaseTest() {
        const auto wired = program_neighbours();
        desktop->neighbours.open_database = wired.open_database;
        desktop->neighbours.usage_today = wired.usage_today;
        desktop->neighbours.newest_transcription_text = wired.newest_transcription_text;
        desktop->neighbours.vocab_sets_with_counts = wired.vocab_sets_with_counts;
    }

    fs::path database_file() {
        return temp.path() / "roaming" / app.config.identifier / "marrowtindle.db";
    }

    void execute(const std::string& sql) {
        app.state->database->with([&](std::shared_ptr<services::Database>& database) {
            ASSERT_TRUE(database);
            ASSERT_TRUE(database->execute_batch(sql.c_str()).has_value()) << sql;
        });
    }
};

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
    ASSERT_TRUE(desktop->neighbours.open_database(app, false).has_value());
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

}  // namespace
}  // namespace mt::app
