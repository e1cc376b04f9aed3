// The finishing run as the stop reaches it in the running program: the program's database slot,
// its clean-up with the correction, the history and the audit log.
#include "app/wiring/take_finisher_wiring.h"
#include "services/database/database.h"
#include "services/history/audit_edition.h"
#include "services/takes/scripted_take_engine.h"
#include "support/sim_app.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

// A buzz rich in harmonics, which the voice detector takes for voice.
std::shared_ptr<const std::vector<float>> buzz(std::size_t samples, double rate) {
    auto out = std::make_shared<std::vector<float>>(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double phase = std::fmod(150.0 * static_cast<double>(i) / rate, 1.0);
        (*out)[i] = static_cast<float>(0.3 * (2.0 * phase - 1.0));
    }
    return out;
}

std::vector<std::string> column(services::Database& database, const std::string& sql) {
    auto values = database.query_text_values(sql);
    EXPECT_TRUE(values.has_value()) << sql;
    return values ? *values : std::vector<std::string>{};
}

// A one-second take of the program's own slots, ended by the hot key or in the window.
services::FinishingInput program_take(mt::testing::SimApp& sim, bool hotkey) {
    services::FinishingInput input;
    input.stop_pressed = sim.app.platform.clock->steady_now();
    input.samples = buzz(48000, 48000.0);
    input.duration_secs = 1.0;
    input.sample_rate = 48000;
    input.main_engine = sim.app.state->main_engine;
    input.speaker_label_engine = sim.app.state->speaker_label_engine;
    input.database = sim.app.state->database;
    input.switches.hotkey_take = hotkey;
    return input;
}

TEST(ProgramTakeFinisher, CorrectsSavesAndAuditsTheTakeOverTheProgramsDatabase) {
    mt::testing::TemporaryFolder folder;
    mt::testing::SimApp sim(folder.path());
    auto opened = services::open_database_file((folder.path() / "marrowtindle.db").string(), false);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    std::shared_ptr<services::Database> database = *opened;
    ASSERT_TRUE(database->execute("INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, "
                                  "specialty, created_at, user_modified, vocab_set) VALUES ('user-1', 'Zenpep', "
                                  "'[\"zen pep\"]', 'general', 0, 'general', '2026-01-01T00:00:00+00:00', 0, '')"));
    sim.app.state->database->set(database);
    auto engine = std::make_shared<mt::testing::ScriptedTakeEngine>();
    engine->answer = std::string("please send zen pep period");
    sim.app.state->main_engine->set(engine);
    services::reset_current_edition_for_tests();

    auto result = program_take_finisher(sim.app)(program_take(sim, true));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->text, "Please send Zenpep.");
    EXPECT_EQ(engine->long_calls, 1);
    EXPECT_EQ(column(*database, "SELECT id || '|' || text || '|' || source FROM transcriptions"),
              std::vector<std::string>{result->id + "|Please send Zenpep.|system_hotkey"});
    EXPECT_EQ(column(*database, "SELECT event_type || '|' || edition FROM audit_log"),
              std::vector<std::string>{"transcription_complete|general"});
}

// Two headers gave one name two texts; the program kept one of them, so a take that found no
// engine was answered with the idle reload's "(no reload config captured)".
TEST(ProgramTakeFinisher, AnEmptyEngineSlotWasAnsweredWithTheReloadsText) {
    mt::testing::TemporaryFolder folder;
    mt::testing::SimApp sim(folder.path());
    sim.app.state->main_engine->set(nullptr);
    for (bool hotkey : {true, false}) {
        auto result = program_take_finisher(sim.app)(program_take(sim, hotkey));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "Engine not initialized") << "hotkey " << hotkey;
    }
}

}  // namespace
}  // namespace mt::app
