// Re-creating the main engine after an idle unload.
#include <future>

#include <gtest/gtest.h>

#include "engine_host_fixture.h"
#include "services/engines/engine_reload.h"
#include "services/engines/whisper_backend_choice.h"

namespace mt::test {
namespace {

namespace fs = std::filesystem;
using namespace services;

// Calls reload_engine on the fixture's host and looks at which engine ends up in the engine cell.
// If an engine is loaded, or the cell is locked by someone else, the reload succeeds and only
// notes the time of use. Otherwise it takes the captured path and language, may put the base model
// in place of a large or Parakeet model that cannot be used now, and loads it. A configuration
// therefore has to be captured before a reload that really loads.
class EngineReloadTest : public ::testing::Test, public EngineHostFixture {};

TEST_F(EngineReloadTest, ALoadedEngineIsOnlyMarkedAsUsed) {
    host.cells.main_engine->set(std::make_shared<FakeEngine>("loaded"));
    ASSERT_TRUE(reload_engine(host));
    EXPECT_EQ(host.cells.last_engine_use->load(), now_secs.load());
    // No configuration was captured, so the success above shows that the loaded engine is looked
    // at before the configuration.
    EXPECT_FALSE(reload_config_copy(*host.cells.engine_reload_config).model_path);
    EXPECT_EQ(whisper_loads(), 0);
}

TEST_F(EngineReloadTest, WithoutAConfigurationTheReloadFails) {
    EXPECT_EQ(reload_engine(host).error(), "Engine not initialized (no reload config captured)");
    EXPECT_EQ(engine_model(), "(none)");
}

// Before the fix a reload waited for an import that held the engine cell for its whole decode.
TEST_F(EngineReloadTest, AnEngineCellHeldByAnImportCountsAsAnEngineInUse) {
    capture_config(app_models() / "ggml-base.en.bin", "en");
    // Configuration and file are both in place, so a reload that ignored the lock would load and
    // be counted below.
    make_file(app_models() / "ggml-base.en.bin", 100);
    // This same thread holds the lock during the call, so a reload that waited for it without a
    // limit would never return.
    auto held = host.cells.main_engine->lock();
    ASSERT_TRUE(reload_engine(host));
    EXPECT_EQ(host.cells.last_engine_use->load(), now_secs.load());
    EXPECT_EQ(whisper_loads(), 0);
    // 250 ms in steps of 5 ms are 50 sleeps; the bound of 60 leaves some room.
    EXPECT_LE(scheduler->sleeps_.load(), 60);  // 250 ms on the fake clock, in 5 ms steps
}

TEST_F(EngineReloadTest, AnOrdinaryModelReloadsWithItsLanguageAndPrompt) {
    const fs::path model = app_models() / "ggml-small.en.bin";
    capture_config(model, std::nullopt);
    EXPECT_EQ(reload_engine(host).error(),
              "Engine reload failed: Failed to load model: Model file not found: " + model.string());
    make_file(model, 100);
    // The failed attempt left the configuration as it was, so the same reload works as soon as the
    // file exists.
    ASSERT_TRUE(reload_engine(host));
    auto engine = std::dynamic_pointer_cast<FakeEngine>(host.cells.main_engine->get());
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->model_, "ggml-small.en.bin");
    EXPECT_EQ(engine->language_, "en");
    // The status does not repeat the file name: the small model is also shown as "base".
    EXPECT_EQ(windows_engine_state_snapshot().model, "base");
    EXPECT_EQ(host.cells.last_engine_use->load(), now_secs.load());
}

TEST_F(EngineReloadTest, TheLargeModelWithAPendingSpeedCheckFallsBackToTheBaseModel) {
    struct Case {
        std::optional<std::string> language;
        std::string base;
    };
    // No language and "EN" lead to the English base model, while "en-US" leads to the multilingual
    // one: case is ignored, but the region is not cut off.
    for (const Case& c : {Case{std::nullopt, "ggml-base.en.bin"}, Case{"EN", "ggml-base.en.bin"},
                          Case{"en-US", "ggml-base.bin"}}) {
        SCOPED_TRACE(c.base);
        cards = {big_card()};
        make_turbo_model(app_models());
        make_file(app_models() / c.base, 100);
        // The file name in capitals still counts as the large model.
        capture_config(app_models() / "GGML-LARGE-V3-TURBO.BIN", c.language);
        // Without this the second round would find the engine of the first and return before
        // choosing a model.
        host.cells.main_engine->set(nullptr);
        ASSERT_TRUE(reload_engine(host));
        EXPECT_EQ(engine_model(), c.base);
        EXPECT_TRUE(whisper_cpu_only().load());
        // The captured path moves to the base model too, so the next reload starts from there.
        EXPECT_EQ(reload_config_copy(*host.cells.engine_reload_config).model_path, app_models() / c.base);
    }
}

TEST_F(EngineReloadTest, APassedLargeModelLoadsOnTheCardAndAParakeetFolderOfAnotherLanguageFallsBack) {
    cards = {big_card()};
    // The stored pass is what separates this case from the pending one above: the large model may
    // now go on the card.
    record_passed_speed_check();
    make_turbo_model(app_models());
    capture_config(app_models() / std::string(kTurboModelName), "en");
    ASSERT_TRUE(reload_engine(host));
    EXPECT_EQ(engine_model(), std::string(kTurboModelName));
    EXPECT_FALSE(whisper_cpu_only().load());
    EXPECT_EQ(windows_engine_state_snapshot().model, "large-v3-turbo");

    cards.clear();
    // The cell has to be emptied again, or the second half would only mark the large model as
    // used.
    host.cells.main_engine->set(nullptr);
    make_file(app_models() / "ggml-base.en.bin", 100);
    capture_config(app_models() / parakeet_rows[1].dir, "en");
    ASSERT_TRUE(reload_engine(host));
    EXPECT_EQ(engine_model(), "ggml-base.en.bin");
}

TEST_F(EngineReloadTest, AParakeetFolderInOtherLettersIsAnOrdinaryModel) {
    const fs::path folder = app_models() / "SHERPA-ONNX-NEMO-PARAKEET-TDT-0.6B-V2-INT8";
    // An ordinary file under the folder's name in capitals. Unlike the large model's name, a
    // Parakeet folder is recognised only in its exact letters.
    make_file(folder, 100);
    capture_config(folder, "en");
    ASSERT_TRUE(reload_engine(host));
    EXPECT_EQ(engine_model(), folder.filename().string());
}

TEST_F(EngineReloadTest, TwoSimultaneousReloadsLoadOnce) {
    make_file(app_models() / "ggml-base.en.bin", 100);
    capture_config(app_models() / "ggml-base.en.bin", "en");
    auto first = std::async(std::launch::async, [this] { return reload_engine(host); });
    auto second = std::async(std::launch::async, [this] { return reload_engine(host); });
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    // Whichever reload comes second has to find the first one's engine, or a lock on the cell, and
    // must not load again.
    EXPECT_EQ(whisper_loads(), 1);
}

}  // namespace
}  // namespace mt::test
