// The engine commands through the dispatch, on the simulated platform with the tiny English
// Whisper model standing in for the base model.
#include "program/dispatch.h"
#include "services/session/live_settings.h"
#include "commands/command_table.h"
#include "services/audio/active_recorder.h"
#include "services/database/database.h"
#include "services/engines/engine_host.h"
#include "services/engines/engine_status.h"
#include "services/engines/model_files.h"
#include "services/engines/recognition_languages.h"
#include "services/engines/streaming_engine.h"
#include "services/engines/whisper_backend_choice.h"
#include "support/log_capture.h"
#include "support/release_tables.h"
#include "support/sim_app.h"
#include "support/tls_test_server.h"
#include "support/build_paths.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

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
        program::handle_invoke(sim.app, command_table(),
                               {std::move(name), std::move(args), "main", std::move(reply)});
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
    EXPECT_EQ(services::current_language(*sim.app.state), "EN");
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

// A language code no engine knows ("x") was stored, and loading it fetched the multilingual model.
TEST_F(EngineCommands, ALanguageTheEnginesDoNotKnowIsRefusedAndChangesNothing) {
    for (const char* known : {"", "auto", "yue", "pt-BR", "en_GB"}) {
        EXPECT_EQ(*call("set_whisper_language", {{"language", known}}), Json(nullptr)) << known;
        EXPECT_EQ(services::program_engine_values().selected_language.get(), known);
    }
    open_database();
    place_base_model();
    for (const char* unknown : {"x", "english", "auto-x", "zz-en"}) {
        const auto refused = call("set_whisper_language", {{"language", unknown}});
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error(), services::kUnknownLanguage);
        EXPECT_EQ(services::program_engine_values().selected_language.get(), "en_GB");
        const auto not_loaded = call("initialize_engine", {{"language", unknown}});
        ASSERT_FALSE(not_loaded) << unknown;
        EXPECT_EQ(not_loaded.error(), services::kUnknownLanguage);
        EXPECT_FALSE(sim.app.state->main_engine->get());
        EXPECT_FALSE(fs::exists(app_data() / "models" / "ggml-base.bin"));
    }
    EXPECT_EQ(config().language, "en_GB");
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
    EXPECT_TRUE(log.has_message("Speech engine: Settings change cleared the graphics card off state (stopped "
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


// The published files as a loopback HTTPS server holds them: the tiny models under the names
// and paths of the real ones, each file's size and digest computed here.
class FirstRun : public EngineCommands {
  protected:
    void SetUp() override {
        EngineCommands::SetUp();
        // A live typing engine an earlier test of this process left would spare the download.
        services::drop_cached_streaming_engine();
        const fs::path fixtures = fs::path(MT_BINARY_DIR) / "engine-fixtures";
        serve("/hub/resolve/" + kRevision + "/ggml-base.en.bin", fixtures / "whisper-tiny-en.bin");
        auto values = testing::offline_release_values();
        values.models_trust_anchor_file = server.trust_anchor();
        values.whisper_repository = server.url("/hub");
        values.whisper_revision = kRevision;
        for (auto& file : values.whisper_files) {
            if (file.name == "ggml-base.en.bin") file = described("ggml-base.en.bin", fixtures / "whisper-tiny-en.bin");
        }
        auto& v2 = values.parakeet_models[0];
        v2.hf_base = server.url("/parakeet/resolve/" + kRevision);
        v2.files.clear();
        for (const char* name : {"tokens.txt", "joiner.int8.onnx", "decoder.int8.onnx", "encoder.int8.onnx"}) {
            v2.files.push_back(described(name, fixtures / "sherpa" / "parakeet" / name));
            serve("/parakeet/resolve/" + kRevision + "/" + name, fixtures / "sherpa" / "parakeet" / name);
        }
        auto& live = values.streaming_models[0];
        live.download_base = server.url("/live/resolve/" + kRevision);
        live.files.clear();
        for (const char* name : {"tokens.txt", "joiner.onnx", "decoder.onnx", "encoder.onnx"}) {
            live.files.push_back(described(name, fixtures / "sherpa" / "streaming" / name));
            serve("/live/resolve/" + kRevision + "/" + name, fixtures / "sherpa" / "streaming" / name);
        }
        table.emplace(std::move(values));
    }
    void TearDown() override {
        services::live_typing_setting.store(false);
        EngineCommands::TearDown();
    }

    services::ModelFile described(const std::string& name, const fs::path& source) {
        return {name, fs::file_size(source), services::sha256_file_hex(source).value()};
    }
    void serve(const std::string& path, const fs::path& source) {
        std::ifstream in(source, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::lock_guard lock(mutex);
        files[path] = std::move(bytes);
    }
    std::string log_text() const {
        std::string text;
        for (const auto& line : log.lines()) text += line + "\n";
        return text;
    }
    std::vector<std::string> requested() {
        std::lock_guard lock(mutex);
        return requests;
    }
    // Waits (a bounded time) until `done` holds; the background work runs on its own threads.
    template <class Done>
    bool eventually(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    inline static const std::string kRevision = std::string(40, 'b');
    std::map<std::string, std::string> files;
    std::mutex mutex;
    std::vector<std::string> requests;
    testing::TlsTestServer server{root.path(), [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        requests.push_back(request.path);
        const auto found = files.find(request.path);
        if (found == files.end()) {
            response.status = 404;
            return;
        }
        response.set_content(found->second, "application/octet-stream");
    }};
    std::optional<testing::ScopedReleaseValues> table;
};

TEST_F(FirstRun, DownloadsTheBaseModelThenSwitchesToTheProcessorEngineAndAStartAfterFetchesNothing) {
    open_database();
    ASSERT_EQ(*call("set_live_typing_enabled", {{"enabled", true}}), Json(nullptr));
    ASSERT_EQ(*call("initialize_engine", {{"edition", "general"}, {"language", "en"}}), Json(nullptr));
    // The base model came first and dictation works with it at once.
    const fs::path models = app_data() / "models";
    EXPECT_EQ(services::sha256_file_hex(models / "ggml-base.en.bin").value(),
              services::release_values().whisper_files[5].sha256);

    // Then, behind it, the processor engine the plan names for this machine, and the live
    // typing model (asked for when the switch was turned on).
    const fs::path parakeet = models / services::release_values().parakeet_models[0].dir;
    ASSERT_TRUE(eventually([&] { return log.has_message("Speech engine: switched to parakeet-tdt-0.6b-v2+cpu"); }))
        << log_text();
    EXPECT_EQ(config().model_path, parakeet);
    const auto at = [&](const std::string& path) {
        const auto seen = requested();
        return std::find(seen.begin(), seen.end(), path) - seen.begin();
    };
    EXPECT_LT(at("/hub/resolve/" + kRevision + "/ggml-base.en.bin"),
              at("/parakeet/resolve/" + kRevision + "/tokens.txt"));
    ASSERT_TRUE(eventually([] { return services::cached_streaming_engine("en") != nullptr; })) << log_text();
    for (const auto& file : services::release_values().streaming_models[0].files) {
        EXPECT_EQ(services::sha256_file_hex(models / services::release_values().streaming_models[0].model_name /
                                            file.name)
                      .value(),
                  file.sha256);
    }
    const auto first_run = requested();
    EXPECT_EQ(first_run.size(), 9u);  // one request for each file of the three models

    // A later start finds every file in place: the processor engine loads at once and nothing
    // is fetched (the backup base model is kept).
    ASSERT_EQ(*call("initialize_engine", {{"edition", "general"}, {"language", "EN"}}), Json(nullptr));
    EXPECT_EQ(config().model_path, parakeet);
    ASSERT_TRUE(eventually([&] {
        return log.has_message("Speech engine: fallback model ggml-base.en.bin is already in place");
    })) << log_text();
    EXPECT_EQ(requested(), first_run);
}

TEST_F(FirstRun, AFileWithoutAnAddressSaysWhereToPutItByHand) {
    open_database();
    auto values = services::release_values();
    values.whisper_revision.clear();
    table.emplace(std::move(values));
    const auto answer = call("initialize_engine", {{"edition", "general"}, {"language", "en"}});
    ASSERT_FALSE(answer);
    const std::string by_hand = "Put the file into " + (app_data() / "models").string() + " by hand.";
    // Without a graphics card the fallback does not ask for the large model, so only the base
    // model is named.
    EXPECT_EQ(answer.error(), "No download address is configured for ggml-base.en.bin. " + by_hand);
    EXPECT_TRUE(requested().empty());
}

}  // namespace
}  // namespace mt::commands
