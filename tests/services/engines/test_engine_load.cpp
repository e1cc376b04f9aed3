// The main engine load, the base model fallback and the swap between takes.
#include <algorithm>
#include <future>

#include <gtest/gtest.h>

#include "engine_host_fixture.h"
#include "services/engines/engine_load.h"
#include "services/engines/state_files.h"
#include "services/engines/whisper_backend_choice.h"
#include "support/background_call.h"
#include "support/manual_scheduler.h"

namespace mt::test {
namespace {

namespace fs = std::filesystem;
using namespace services;

// Joins the test framework with a host whose loaders, cards, network and files are set by each
// test. What the load does shows up as text lines in the event log, and most checks count those
// lines or read the engine state afterwards.
class EngineLoadTest : public ::testing::Test, public EngineHostFixture {
protected:
    // Compares whole lines, so the same download with background=true and background=false is
    // counted apart.
    int count(std::string_view line) {
        const auto log = event_log();
        return static_cast<int>(std::count(log.begin(), log.end(), std::string(line)));
    }
    // For lines whose end varies or does not matter, such as thread names and percentages.
    bool saw_prefix(std::string_view start) {
        for (const auto& line : event_log()) {
            if (line.starts_with(start)) return true;
        }
        return false;
    }
};

TEST_F(EngineLoadTest, WithoutACardOrProcessorEngineTheBaseModelLoads) {
    make_file(app_models() / "ggml-base.bin", 100);
    // The language decides the file: "de" loads ggml-base.bin, where "en" would ask for
    // ggml-base.en.bin.
    auto loaded = load_main_engine(host, "general", "de");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->model_path, (app_models() / "ggml-base.bin").string());
    EXPECT_EQ(loaded->label, "whisper-ggml-base+whisper-cpu-legacy");
    EXPECT_EQ(count("report -1 Loading speech engine..."), 1);  // the base model's own report only
    const BackendStatus state = windows_engine_state_snapshot();
    EXPECT_EQ(state.reason, "no Vulkan graphics card found");
    // The first 25 characters are exactly the text compared. The start and the end of the line are
    // checked apart, so whatever stands between them may vary.
    EXPECT_EQ(state.engine_line.substr(0, 25), "whisper-base on CPU, warm");
    EXPECT_TRUE(state.engine_line.ends_with("(no Vulkan graphics card found)"));
    // The load also records its language and data folder in the host's values.
    EXPECT_EQ(host.values->selected_language.get(), "de");
    EXPECT_EQ(host.values->last_app_data_dir.get(), app_data());
}

TEST_F(EngineLoadTest, APassedCardLoadsTheLargeModelAndStartsOneBackupDownload) {
    cards = {big_card()};
    // With a passed check on record the card's engine may load at once; the next test leaves this
    // out and gets the processor engine first.
    record_passed_speed_check();
    make_turbo_model(app_models());
    // One earlier strike is on file. A load that succeeds has to delete it, or it would count
    // towards a later failure.
    state_files::write(state_folder() / "turbo_gpu_strikes.json", R"({"count":1,"last_strike_unix":5,"last_step":"load"})");
    // The backup download runs until the test lets it end.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> backups{0};
    // Holds the first backup download open over both loads, so the second load meets one that is
    // still running and must not start another.
    host.loaders.download_base_model_task = [&](const std::string&) {
        backups += 1;
        released.wait();
    };
    auto loaded = load_main_engine(host, "general", "de");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->label, "whisper-ggml-large-v3-turbo+whisper-vulkan-legacy");
    EXPECT_FALSE(fs::exists(state_folder() / "turbo_gpu_strikes.json"));
    EXPECT_EQ(windows_engine_state_snapshot().model, "large-v3-turbo");
    EXPECT_EQ(windows_engine_state_snapshot().upgrade_state, "done");
    ASSERT_TRUE(load_main_engine(host, "general", "de"));
    // Has to come before join_threads, which would otherwise wait for a download that is itself
    // waiting for this promise.
    release.set_value();
    join_threads();
    EXPECT_EQ(backups.load(), 1);
    EXPECT_EQ(count("thread backup-download"), 1);
    EXPECT_FALSE(host.values->backup_download_running.load());
    EXPECT_FALSE(saw_prefix("thread engine-upgrade"));
}

TEST_F(EngineLoadTest, APendingSpeedCheckRunsTheProcessorEngineNowAndTheCardLater) {
    cards = {big_card()};
    make_parakeet_folder(parakeet_rows[0]);
    // Lets the background upgrade end at its download, so its failed final event can be checked
    // once the threads are joined.
    upgrade_download = std::unexpected(std::string(kNoNetwork));
    auto loaded = load_main_engine(host, "general", "en");
    ASSERT_TRUE(loaded) << loaded.error();
    // The parakeet files are in place, so an engine is ready now while the card's model is fetched
    // in the background.
    EXPECT_EQ(loaded->label, "parakeet-tdt-0.6b-v2+cpu");
    join_threads();
    EXPECT_EQ(count("upgrade download gpu (high accuracy engine)"), 1);
    EXPECT_EQ(count("final speech-engine-upgrade background=true failed"), 1);
}

TEST_F(EngineLoadTest, APlannedProcessorEngineThatFailsLeavesTheBaseModelWithTheReason) {
    make_parakeet_folder(parakeet_rows[0]);
    // The files exist but the engine cannot be created from them, which is a failed upgrade and
    // not a missing download.
    parakeet_creation_fails = true;
    make_file(app_models() / "ggml-base.en.bin", 100);
    // The load as a whole still succeeds through the base model; the cause goes into the engine
    // state and, after the "; ", into the engine line.
    ASSERT_TRUE(load_main_engine(host, "general", "en"));
    const BackendStatus state = windows_engine_state_snapshot();
    EXPECT_EQ(state.upgrade_state, "failed");
    EXPECT_EQ(state.upgrade_target, "cpu");
    EXPECT_EQ(state.upgrade_error, "Failed to load the processor engine: no");
    EXPECT_NE(state.engine_line.find("(standard engine while the planned one is prepared; "), std::string::npos);
}

TEST_F(EngineLoadTest, MissingProcessorFilesLoadTheBaseModelAndDownloadInTheBackground) {
    make_file(app_models() / "ggml-base.en.bin", 100);
    ASSERT_TRUE(load_main_engine(host, "general", "en"));
    // Unlike the test before, the parakeet folder is absent here, so the processor engine is
    // planned and its files are fetched by a thread.
    EXPECT_EQ(windows_engine_state_snapshot().upgrade_target, "cpu");
    EXPECT_EQ(windows_engine_state_snapshot().upgrade_state, "downloading");
    join_threads();
    EXPECT_EQ(count("upgrade download v2 (high accuracy engine)"), 1);
}

TEST_F(EngineLoadTest, TheStoppedTwiceMarkerIsReadExactly) {
    make_file(app_models() / "ggml-base.bin", 100);
    // The case that sets the flag comes first, so the second pass also shows that a load with
    // another marker text turns it back to false.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
             {std::string(kStoppedTwiceText) + "\n", true}, {"Graphics card engine failed to load on X\n", false}}) {
        state_files::write(state_folder() / "turbo_gpu_disabled", text);
        ASSERT_TRUE(load_main_engine(host, "general", "de"));
        EXPECT_EQ(windows_engine_state_snapshot().gpu_stopped_loading, expected) << text;
    }
}

TEST_F(EngineLoadTest, NoNetworkAndNoModelTellsTheCauseOnce) {
    // Both downloads failing alike once answered the same sentence twice, joined by "; ".
    cards = {big_card()};
    auto loaded = load_main_engine(host, "general", "de");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), kNoNetwork);
    EXPECT_EQ(count("download ggml-base.bin background=false"), 1);    EXPECT_EQ(count("download ggml-large-v3-turbo.bin background=false"), 1);
}

TEST_F(EngineLoadTest, WithoutAnEligibleCardTheFallbackNeverFetchesTheLargeModel) {
    // Before, a computer with no graphics card started a 1.6 GB download of a model it could not run.
    auto loaded = load_main_engine(host, "general", "de");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), kNoNetwork);
    EXPECT_EQ(count("download ggml-base.bin background=false"), 1);
    EXPECT_EQ(count("download ggml-large-v3-turbo.bin background=false"), 0);

    // A cached smaller model is loaded as it is, without trying the large one first.
    make_file(app_models() / "ggml-medium.bin", 100);
    // The fourth argument chooses strict, the base model alone, or loose; the fifth tells whether
    // the large model can run on this computer.
    auto cached = ensure_base_model(host, "general", "de", false, false);
    ASSERT_TRUE(cached) << cached.error();
    EXPECT_EQ(cached->model_path, (app_models() / "ggml-medium.bin").string());
    EXPECT_EQ(count("download ggml-large-v3-turbo.bin background=false"), 0);

    // Where the large model can run, the loose form still fetches it.
    EXPECT_TRUE(ensure_base_model(host, "general", "de", false, true));
    EXPECT_EQ(count("download ggml-large-v3-turbo.bin background=false"), 1);
}

TEST_F(EngineLoadTest, TheBaseModelChoiceFollowsTheLanguageAndTheCache) {
    make_file(resources() / "models" / "ggml-base.en.bin", 100);
    auto strict = ensure_base_model(host, "general", "EN", true);
    ASSERT_TRUE(strict);
    EXPECT_EQ(strict->model_path, (resources() / "models" / "ggml-base.en.bin").string());
    // The copy in the resource folder is used where it lies; nothing is copied or created in the
    // application's model folder.
    EXPECT_FALSE(fs::exists(app_models()));
    auto engine = dynamic_cast<FakeEngine*>(strict->engine.get());
    EXPECT_EQ(engine->prompt_, "FIXED");  // no database yet
    // Case is ignored when the file is chosen, but the engine receives the language as it was
    // written.
    EXPECT_EQ(engine->language_, "EN");

    // The English model in the resource folder is no substitute for "de", and the file that is
    // needed cannot be fetched.
    EXPECT_EQ(ensure_base_model(host, "general", "de", true).error(), kNoNetwork);

    // Loose: only the medium model is cached and the large one cannot be fetched.
    make_file(app_models() / "ggml-medium.en.bin", 100);
    // The base model from the resource folder is still available, so the result also shows that
    // the loose form prefers the medium model to it.
    auto loose = ensure_base_model(host, "general", "en", false);
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->model_path, (app_models() / "ggml-medium.en.bin").string());
}

TEST_F(EngineLoadTest, ADownloadIsBackgroundWorkOnlyWhileAnEngineRuns) {
    network = true;
    ASSERT_TRUE(ensure_base_model(host, "general", "de", true));
    // From here on an engine is running, which alone turns the same download into background work.
    host.cells.main_engine->set(std::make_shared<FakeEngine>("running"));
    // Without this the second call would load the copy fetched by the first and download nothing.
    fs::remove(app_models() / "ggml-base.bin");
    ASSERT_TRUE(ensure_base_model(host, "general", "de", true));
    EXPECT_EQ(count("download ggml-base.bin background=false"), 1);
    EXPECT_EQ(count("download ggml-base.bin background=true"), 1);
    EXPECT_EQ(count("final speech-engine background=true done"), 1);
}

// Before the fix a damaged cached model failed every start until the user deleted it.
TEST_F(EngineLoadTest, ADamagedCachedModelIsFetchedOnceMoreWhenItsDigestIsKnown) {
    network = true;
    // Loading fails for this file name, whatever the file holds, until the name is taken out
    // again.
    broken_models.insert("ggml-base.bin");
    make_file(app_models() / "ggml-base.bin", 2'000'000, "damaged");
    EXPECT_EQ(ensure_base_model(host, "general", "de", true).error(),
              "Failed to load the speech engine: Failed to load model: bad file");
    EXPECT_EQ(fs::file_size(app_models() / "ggml-base.bin"), 2'000'000u);  // no digest known: kept

    catalogue["ggml-base.bin"] = std::string(64, 'b');
    // With a digest known the file is fetched again, but its name is still listed as broken. The
    // second load fails too, and the call ends there instead of fetching in a loop.
    EXPECT_TRUE(ensure_base_model(host, "general", "de", true).error().starts_with("Failed to load the speech engine"));
    EXPECT_EQ(count("download ggml-base.bin background=false"), 1);  // fetched once, still broken

    broken_models.clear();
    make_file(app_models() / "ggml-base.bin", 2'000'000, "damaged");
    broken_models.insert("ggml-base.bin");
    // Replaces the download with one that also repairs the name, so the load after it succeeds.
    host.loaders.download_speech_engine_task = [this](const std::string& name, const fs::path& destination, bool) {
        broken_models.erase(name);
        make_file(destination, 2'000'000, "fresh");
        return std::expected<void, std::string>();
    };
    ASSERT_TRUE(ensure_base_model(host, "general", "de", true));

    // The resource folder's copy is never deleted.
    make_file(resources() / "models" / "ggml-base.bin", 2'000'000, "damaged");
    // The replaced download took the name out, so it is listed again. Another fetch would repair
    // it once more; the failure below therefore shows that a broken resource copy does not lead to
    // one.
    broken_models.insert("ggml-base.bin");
    EXPECT_FALSE(ensure_base_model(host, "general", "de", true));
    EXPECT_TRUE(fs::exists(resources() / "models" / "ggml-base.bin"));
}

// A file placed by hand was once loaded whatever its digest, or deleted after a failed load
// while the screen blamed the connection.
TEST_F(EngineLoadTest, AHandPlacedFileIsCheckedBeforeItLoadsAndAWrongOneIsSetAsideNotDeleted) {
    const fs::path placed = app_models() / "ggml-base.bin";
    make_file(placed, 2'000'000, "right");
    // The expected digest comes from a real file. The next one has the same size and other
    // content, so nothing but the digest tells them apart.
    catalogue["ggml-base.bin"] = *sha256_file_hex(placed);

    make_file(placed, 2'000'000, "other");
    const std::string other = *sha256_file_hex(placed);
    const auto refused = ensure_base_model(host, "general", "de", true);
    ASSERT_FALSE(refused);
    // Compared up to "wrong-", because the rest of the new name varies. The user is told about the
    // file itself and not about the connection, although the network is off here.
    EXPECT_TRUE(refused.error().starts_with(fmt::format(
        "This is not the expected file: its SHA-256 is {}, expected {}. It was moved aside as ggml-base.bin.wrong-",
        other, catalogue["ggml-base.bin"])))
        << refused.error();
    // The engine was never given the file: the check comes before the load.
    EXPECT_EQ(count("whisper ggml-base.bin"), 0);
    EXPECT_EQ(count("final speech-engine background=false failed"), 1);
    EXPECT_FALSE(fs::exists(placed));
    // Exactly one file of the full size must be found, which shows that the original was moved and
    // neither deleted nor cut short.
    int set_aside = 0;
    for (const auto& entry : fs::directory_iterator(app_models())) {
        if (entry.path().filename().string().starts_with("ggml-base.bin.wrong-")) {
            set_aside += 1;
            EXPECT_EQ(fs::file_size(entry.path()), 2'000'000u);
        }
    }
    EXPECT_EQ(set_aside, 1);

    make_file(placed, 2'000'000, "right");
    // The file with the expected digest passes the check and loads without a further download.
    ASSERT_TRUE(ensure_base_model(host, "general", "de", true));
    EXPECT_EQ(count("download ggml-base.bin background=false"), 1);  // the wrong file's only
    EXPECT_TRUE(saw_prefix("report -1 Checking the speech model file... 100%"));
}

TEST_F(EngineLoadTest, TheSwapWaitsUntilTheTakeStopsRecording) {
    app::ManualScheduler manual(clock);
    // The scheduler lives on the stack, so the shared pointer gets a deleter that does nothing;
    // the usual one would delete a local object.
    host.tasks = std::shared_ptr<base::TaskScheduler>(&manual, [](base::TaskScheduler*) {});
    auto take_engine = std::make_shared<FakeEngine>("take");
    host.cells.main_engine->set(take_engine);
    host.cells.is_recording->set(true);
    // The swap runs on a thread of its own because it blocks while a take is recording. The second
    // function ends the recording and wakes the sleeper, which is what a waiting swap needs to
    // finish.
    testing::BackgroundCall swapped([this] {
        return swap_in_engine_when_idle(host, std::make_unique<FakeEngine>("new"), "new-path");
    }, [&] {
        host.cells.is_recording->set(false);
        manual.advance_to_next_wake();
    });
    // Waits until the swap is really asleep. Time moved on before that would pass it by, and the
    // next check would prove nothing.
    ASSERT_TRUE(manual.wait_for_sleepers(1));
    manual.advance(std::chrono::milliseconds(250));  // still recording: it waits again
    EXPECT_EQ(engine_model(), "take");
    // The swap notices this at its next wake, so the loop below keeps moving the clock to the next
    // wake until the call returns.
    host.cells.is_recording->set(false);
    while (swapped.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) manual.advance_to_next_wake();
    // The swap hands back the engine it replaced, the very same object, so the caller decides when
    // it is let go.
    EXPECT_EQ(swapped.get(), take_engine);
    EXPECT_EQ(engine_model(), "new");
    // The reload settings must follow the swap, or a later reload would bring back the old model.
    EXPECT_EQ(reload_config_copy(*host.cells.engine_reload_config).model_path, fs::path("new-path"));
}

}  // namespace
}  // namespace mt::test
