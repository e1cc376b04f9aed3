// The engine commands through the dispatch, on the simulated platform with the tiny English
// Whisper model standing in for the base model.
#include "app/dispatch.h"
#include "app/live_settings.h"
#include "commands/command_table.h"
#include "services/audio/active_recorder.h"
#include "services/database/database.h"
#include "services/engines/engine_host.h"
#include "services/engines/engine_status.h"
#include "services/engines/whisper_backend_choice.h"
#include "support/log_capture.h"
#include "support/sim_app.h"

#include <fstream>

#include <gtest/gtest.h>

namespace mt::commands {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class EngineCommands : public ::testing::Test {
  protected:
    testing::TemporaryFolder root;
    testing::SimApp sim{root.path()};
    testing::LogCapture log{root.path() / "test.log"};
    std::timed_mutex database_mutex;

    void SetUp() override {
        services::update_windows_engine_state([](services::BackendStatus& s) { s = services::BackendStatus{}; });
        services::program_engine_values().selected_language.set("en");
    }
    void TearDown() override {
        services::audio::active_recorder().take();
        services::audio::reset_audio_input_status();
        services::whisper_cpu_only() = false;
    }

    fs::path app_data() { return *sim.app.app_data_dir(); }
    void open_database() {
        std::shared_ptr<services::Database> database;
        ASSERT_TRUE(services::open_database(app_data(), database_mutex, database, false));
        sim.app.state->database->set(database);
    }
    void place_base_model() {
        fs::create_directories(app_data() / "models");
        fs::copy_file(fs::path(MT_BINARY_DIR) / "engine-fixtures" / "whisper-tiny-en.bin",
                      app_data() / "models" / "ggml-base.en.bin", fs::copy_options::overwrite_existing);
    }
    int64_t engine_init_rows() {
        auto database = sim.app.state->database->get();
        return database->query_int64("SELECT COUNT(*) FROM audit_log WHERE event_type = 'engine_init'").value();
    }
    platform::web::InvokeResult call(std::string name, Json args = Json::object()) {
        auto [reply, answer] = platform::web::InvokeReply::make_waitable();
        app::handle_invoke(sim.app, command_table(), {std::move(name), std::move(args), "main", std::move(reply)});
        return answer.get();
    }
    services::EngineReloadConfig config() {
        return services::reload_config_copy(*sim.app.state->engine_reload_config);
    }
    services::audio::AudioRecorder* recorder() {
        return services::audio::active_recorder().with([](auto& slot) { return slot.get(); });
    }
};

TEST_F(EngineCommands, InitializeLoadsTheEngineOpensTheMicrophoneAndSkipsARepeat) {
    EXPECT_EQ(call("initialize_engine").error(), "Database not initialized");
    EXPECT_FALSE(sim.app.state->main_engine->get());

    open_database();
    place_base_model();
    ASSERT_EQ(*call("initialize_engine"), Json(nullptr));
    EXPECT_TRUE(sim.app.state->main_engine->get());
    EXPECT_EQ(config().model_path, app_data() / "models" / "ggml-base.en.bin");
    EXPECT_EQ(config().edition, "general");
    EXPECT_EQ(config().language, "en");
    EXPECT_EQ(engine_init_rows(), 1);
    ASSERT_NE(recorder(), nullptr);
    EXPECT_EQ(recorder()->device_name, "Simulated Microphone");
    EXPECT_TRUE(log.has_message("=== Audio Device Debug Info ==="));
    EXPECT_TRUE(log.has_message("  [0] Simulated Microphone"));
    EXPECT_TRUE(log.has_message("Transcription engine initialized successfully"));
    EXPECT_EQ(services::windows_engine_state_snapshot().model, "base");

    services::audio::AudioRecorder* first = recorder();
    auto engine = sim.app.state->main_engine->get();
    ASSERT_EQ(*call("initialize_engine", {{"edition", "general"}, {"language", "en"}}), Json(nullptr));
    EXPECT_TRUE(log.has_message(
        "Transcription engine already initialized: edition=general, language=en; skipping duplicate init"));
    EXPECT_EQ(recorder(), first);
    EXPECT_EQ(sim.app.state->main_engine->get(), engine);
    EXPECT_EQ(engine_init_rows(), 1);

    // Another language text loads again (the same base model: "EN" is English) and reopens.
    ASSERT_EQ(*call("initialize_engine", {{"language", "EN"}}), Json(nullptr));
    EXPECT_NE(sim.app.state->main_engine->get(), engine);
    EXPECT_EQ(config().language, "EN");
    EXPECT_EQ(engine_init_rows(), 2);
    EXPECT_EQ(app::current_language(*sim.app.state), "EN");
}

TEST_F(EngineCommands, StatusLanguageAndHotWords) {
    const Json status = *call("get_windows_engine_status");
    EXPECT_EQ(status["upgrade_state"], "idle");
    EXPECT_EQ(status["supported"], true);
    EXPECT_EQ(status["engine_line"], "");
    EXPECT_EQ(*call("reload_engine_hotwords"), Json(nullptr));

    EXPECT_EQ(*call("set_whisper_language", {{"language", " de"}}), Json(nullptr));
    EXPECT_EQ(config().language, " de");
    EXPECT_EQ(services::program_engine_values().selected_language.get(), " de");
    EXPECT_FALSE(config().model_path);
    EXPECT_EQ(*call("retry_windows_engine_download"), Json(nullptr));
}

TEST_F(EngineCommands, ProcessorOnlyWithoutAnEngineChangesOnlyFilesAndFlags) {
    open_database();
    const fs::path folder = services::windows_asr_runtime_dir(app_data());
    fs::create_directories(folder);
    {
        std::ofstream(folder / "turbo_gpu_disabled") << "  stopped twice \n";
        std::ofstream(folder / "turbo_gpu_strikes.json") << "{}";
        std::ofstream(folder / "turbo_speed_check.json") << "{}";
    }
    const Json status = *call("set_windows_engine_force_cpu", {{"forceCpu", true}});
    EXPECT_EQ(status["force_cpu"], true);
    std::ifstream marker(folder / "force_cpu");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marker), {}), "processor only, set in Settings\n");
    EXPECT_FALSE(fs::exists(folder / "turbo_gpu_disabled"));
    EXPECT_FALSE(fs::exists(folder / "turbo_gpu_strikes.json"));
    EXPECT_TRUE(fs::exists(folder / "turbo_speed_check.json"));
    EXPECT_TRUE(services::whisper_cpu_only().load());
    EXPECT_TRUE(log.has_message("Windows engine: Settings change cleared the graphics card off state (stopped "
                                "twice) and the strike count; processor only is on"));
    EXPECT_EQ(engine_init_rows(), 0);

    EXPECT_EQ(call("set_windows_engine_force_cpu", {{"forceCpu", false}})->at("force_cpu"), false);
    EXPECT_FALSE(fs::exists(folder / "force_cpu"));
    EXPECT_FALSE(fs::exists(folder / "turbo_speed_check.json"));
}

TEST_F(EngineCommands, ProcessorOnlyReloadsACapturedEngineAndAudits) {
    open_database();
    place_base_model();
    ASSERT_EQ(*call("initialize_engine", {{"edition", "general"}}), Json(nullptr));
    auto engine = sim.app.state->main_engine->get();
    ASSERT_TRUE(call("set_windows_engine_force_cpu", {{"forceCpu", true}}));
    EXPECT_NE(sim.app.state->main_engine->get(), engine);
    EXPECT_EQ(engine_init_rows(), 2);
}

}  // namespace
}  // namespace mt::commands
