// The background upgrade: plan checks, the speed check, the swap and the single queue.
#include <algorithm>

#include <gtest/gtest.h>

#include "engine_host_fixture.h"
#include "services/engines/download_model_file.h"
#include "services/engines/engine_load.h"
#include "services/engines/engine_upgrade.h"
#include "services/engines/state_files.h"
#include "services/engines/whisper_backend_choice.h"

namespace mt::test {
namespace {

namespace fs = std::filesystem;
using namespace services;

// Takes a background upgrade through its three layers. run_engine_upgrade checks that the target
// is still planned, sees to the files, waits for a running take, tests the card's speed where that
// is due and swaps the engine in. upgrade_engine_task adds the reports, the quiet retry when
// offline and the start of a queued target, and start_engine_upgrade only queues while
// upgrade_running is set. The tests set language, cards, files and speed runs beforehand and read
// the result from the event log, the engine cell and the engine state.
class EngineUpgradeTest : public ::testing::Test, public EngineHostFixture {
protected:
    // Compares whole log lines, so a longer line that merely begins with the text is not counted.
    int count(std::string_view line) {
        const auto log = event_log();
        return static_cast<int>(std::count(log.begin(), log.end(), std::string(line)));
    }
    // The card plan with its speed check still due.
    void pending_card() {
        cards = {big_card()};
        make_turbo_model(app_models());
        // There is no processor engine for "de", so the card is the only upgrade that can be
        // planned.
        host.values->selected_language.set("de");
    }
    // No time stands for a decode that failed, with an error as its outcome; otherwise the run has
    // its time and some text.
    static SpeedCheckRun run(std::optional<double> secs) {
        if (!secs) return {std::nullopt, std::unexpected(std::string("decode failed"))};
        return {secs, std::string("words")};
    }
};

TEST_F(EngineUpgradeTest, ATargetNoLongerPlannedEndsWithTheStatusText) {
    pending_card();
    // The card would still be planned without this file; the setting alone takes the target away.
    state_files::write(state_folder() / "force_cpu", "processor only, set in Settings\n");
    // The error is "no longer planned: " followed by the line the engine status gives for the
    // present state.
    EXPECT_EQ(run_engine_upgrade(host, UpgradeTarget::turbo_gpu()).error(), "no longer planned: processor only (setting)");
    EXPECT_EQ(whisper_loads(), 0);

    // A processor upgrade stays planned with processor only on.
    host.values->selected_language.set("en");
    make_parakeet_folder(parakeet_rows[0]);
    EXPECT_TRUE(run_engine_upgrade(host, UpgradeTarget::parakeet_cpu(parakeet_rows[0])));
    EXPECT_EQ(engine_model(), "parakeet-v2");
}

TEST_F(EngineUpgradeTest, ARunningTargetSucceedsWithoutALoad) {
    host.values->selected_language.set("en");
    // Only the captured path says that the Parakeet engine is running. No model files are made, so
    // the upgrade has to succeed from the configuration alone, without a load or an audit entry.
    capture_config(app_models() / parakeet_rows[0].dir, "en");
    EXPECT_TRUE(run_engine_upgrade(host, UpgradeTarget::parakeet_cpu(parakeet_rows[0])));
    EXPECT_EQ(count("parakeet " + parakeet_rows[0].dir), 0);
    EXPECT_EQ(count("audit general"), 0);
}

TEST_F(EngineUpgradeTest, TheSpeedCheckTakesTheBetterRun) {
    struct Case {
        std::optional<double> first, second;
        bool passes;
        std::string reason;
    };
    // A failed run beside one of 2.5 s counts as 2.5 s and passes the limit of 3.0 s. With 3.4 s
    // and 3.2 s the better one is 3.2 s, still too slow. Two failed runs leave no time at all,
    // which is a failure with its own text.
    for (const Case& c : {Case{std::nullopt, 2.5, true, "test clip decoded in 2.50 s (limit 3.0 s)"},
                          Case{3.4, 3.2, false, "graphics card too slow: test clip took 3.20 s (limit 3.0 s)"},
                          Case{std::nullopt, std::nullopt, false, "graphics card speed check failed to run"}}) {
        SCOPED_TRACE(c.reason);
        pending_card();
        // The verdict is stored per card, so the record of the round before would otherwise answer
        // for this one.
        fs::remove(state_folder() / "turbo_speed_check.json");
        host.cells.main_engine->set(nullptr);
        speed_runs = {run(c.first), run(c.second)};
        auto outcome = run_engine_upgrade(host, UpgradeTarget::turbo_gpu());
        EXPECT_EQ(outcome.has_value(), c.passes);
        EXPECT_EQ(read_gpu_speed_record(state_folder())->reason, c.reason);
        // The large model reaches the engine cell only after it has passed; a card that is too
        // slow leaves the cell empty.
        EXPECT_EQ(engine_model(), c.passes ? std::string(kTurboModelName) : std::string("(none)"));
        if (!c.passes) {
            EXPECT_EQ(outcome.error(), c.reason);
            EXPECT_TRUE(windows_engine_state_snapshot().gpu_too_slow);
            EXPECT_TRUE(whisper_cpu_only().load());
        }
    }
    // The log runs on through all three rounds, so this counts their switches together.
    EXPECT_EQ(count("audit general"), 1);  // only the passing run switched
}

TEST_F(EngineUpgradeTest, AFailedSpeedCheckMovesACardBaseEngineToTheProcessorAndQueuesTheProcessorEngine) {
    pending_card();
    host.values->selected_language.set("en");
    make_file(app_models() / "ggml-base.en.bin", 100);
    capture_config(app_models() / "ggml-base.en.bin", "en");
    // The base engine is recorded as running on the card, so the failed check has an engine to
    // move off it.
    record_engine_in_use("ggml-base.en.bin", "whisper-vulkan-legacy", "vulkan:Fake GPU");
    speed_runs = {run(std::nullopt), run(std::nullopt)};
    EXPECT_FALSE(run_engine_upgrade(host, UpgradeTarget::turbo_gpu()));
    // The base model is loaded once more, this time for the processor, as the next check on
    // uses_gpu shows.
    EXPECT_EQ(count("whisper ggml-base.en.bin"), 1);
    EXPECT_FALSE(windows_engine_state_snapshot().uses_gpu);
    // English has a processor engine, so it becomes the next target. run_engine_upgrade only
    // queues it and does not start it.
    EXPECT_EQ(host.values->pending_upgrade_target.get(), UpgradeTarget::parakeet_cpu(parakeet_rows[0]));
}

TEST_F(EngineUpgradeTest, ATakeDelaysTheLoadUntilItIsFinished) {
    host.values->selected_language.set("en");
    make_parakeet_folder(parakeet_rows[0]);
    host.cells.take_finishing->store(true);
    int polls = 0;
    // The finishing run ends after a few polls.
    struct Ending final : base::TaskScheduler {
        EngineHostFixture* fixture;
        int* polls;
        void spawn(Job) override {}
        void spawn_blocking(Job) override {}
        void spawn_after(std::chrono::nanoseconds, Job) override {}
        // The upgrade waits by sleeping, so each call here is one poll, and the third one ends the
        // take. Exactly three polls show that the load did not start earlier and that waiting
        // stopped at once.
        void sleep_for(std::chrono::nanoseconds) override {
            if (++*polls == 3) fixture->host.cells.take_finishing->store(false);
        }
        // The clock stands still, so only the cleared flag can end the wait and not time running
        // out.
        std::chrono::steady_clock::time_point now() const override { return {}; }
    };
    auto ending = std::make_shared<Ending>();
    ending->fixture = this;
    ending->polls = &polls;
    host.tasks = ending;
    EXPECT_TRUE(run_engine_upgrade(host, UpgradeTarget::parakeet_cpu(parakeet_rows[0])));
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(engine_model(), "parakeet-v2");
}

TEST_F(EngineUpgradeTest, TheTaskReportsEachOutcome) {
    host.values->selected_language.set("en");
    make_parakeet_folder(parakeet_rows[0]);
    // Set by hand, as it is while an upgrade runs; the task itself has to clear it at its end.
    host.values->upgrade_running = true;
    upgrade_engine_task(host, UpgradeTarget::parakeet_cpu(parakeet_rows[0]));
    EXPECT_EQ(count("final speech-engine-upgrade background=true done"), 1);
    EXPECT_FALSE(host.values->upgrade_running.load());

    // "no longer planned" while the base engine runs: cancelled, and the state says failed.
    record_engine_in_use("ggml-base.en.bin", "whisper-cpu-legacy", "cpu");
    // No card is listed, so the large model is not planned and the task ends as cancelled.
    upgrade_engine_task(host, UpgradeTarget::turbo_gpu());
    EXPECT_EQ(count("cancelled"), 1);
    EXPECT_EQ(windows_engine_state_snapshot().upgrade_state, "failed");
    EXPECT_EQ(windows_engine_state_snapshot().upgrade_error, "no longer planned: no Vulkan graphics card found");

    // A download failure was reported by the download itself.
    upgrade_download = std::unexpected(std::string(kNoNetwork));
    // With the files gone the target needs its download, and that is the step that fails.
    fs::remove_all(app_models() / parakeet_rows[0].dir);
    upgrade_engine_task(host, UpgradeTarget::parakeet_cpu(parakeet_rows[0]));
    // One failed line in all: the target that was no longer planned ended as cancelled and did not
    // add one.
    EXPECT_EQ(count("final speech-engine-upgrade background=true failed"), 1);
    EXPECT_EQ(count("cancelled"), 1);
}

// Offline, every start showed the download and then its failure; now the first failure says so,
// the later ones are quiet, and each is tried again a while later until the files come.
TEST_F(EngineUpgradeTest, OfflineTheUpgradeSaysSoOnceAndIsTriedAgainQuietlyLater) {
    host.values->selected_language.set("en");
    upgrade_download = std::unexpected(std::string(kNoInternet));
    const auto target = UpgradeTarget::parakeet_cpu(parakeet_rows[0]);
    upgrade_engine_task(host, target);
    upgrade_engine_task(host, target);
    // Both runs failed, but only the first told the user.
    EXPECT_EQ(count("final speech-engine-upgrade background=true failed"), 1);
    // One retry is due, however often it failed.
    EXPECT_EQ(scheduler->delays_, std::vector<std::chrono::nanoseconds>{std::chrono::minutes(15)});
    EXPECT_EQ(engine_model(), "(none)");

    // Online again: a retry brings the engine in.
    upgrade_download = app_models() / parakeet_rows[0].dir;
    make_parakeet_folder(parakeet_rows[0]);
    // Runs the retry that is due. It starts an upgrade thread, which has to be joined before the
    // engine cell is read.
    scheduler->run_tasks();
    join_threads();
    EXPECT_EQ(count("thread engine-upgrade"), 1);
    EXPECT_EQ(engine_model(), "parakeet-v2");
    // Success resets the flag, so a later offline failure is told to the user again.
    EXPECT_FALSE(host.values->told_offline.load());
}

TEST_F(EngineUpgradeTest, OneUpgradeRunsAndTheLastQueuedRequestFollows) {
    host.values->selected_language.set("en");
    make_parakeet_folder(parakeet_rows[0]);
    // While one runs, requests only queue; the same target after a success does not run again.
    host.values->upgrade_running = true;
    start_engine_upgrade(host, UpgradeTarget::parakeet_cpu(parakeet_rows[0]));
    start_engine_upgrade(host, UpgradeTarget::parakeet_cpu(parakeet_rows[0]));
    EXPECT_EQ(count("thread engine-upgrade"), 0);
    // The queue holds the target that has just succeeded, so the task drops it and starts no
    // thread.
    upgrade_engine_task(host, UpgradeTarget::parakeet_cpu(parakeet_rows[0]));
    EXPECT_EQ(count("thread engine-upgrade"), 0);

    // Another target queued meanwhile starts once the running one ends.
    host.values->upgrade_running = true;
    start_engine_upgrade(host, UpgradeTarget::turbo_gpu());
    // The queued target differs from the one that finished, so the task starts a thread for it at
    // its end.
    upgrade_engine_task(host, UpgradeTarget::parakeet_cpu(parakeet_rows[0]));
    join_threads();
    EXPECT_EQ(count("thread engine-upgrade"), 1);
    // Without a card the queued target is turned away by the plan check, before any download
    // begins.
    EXPECT_EQ(count("upgrade download gpu (high accuracy engine)"), 0);  // no longer planned first
    EXPECT_EQ(count("cancelled"), 1);
    EXPECT_FALSE(host.values->upgrade_running.load());
}

}  // namespace
}  // namespace mt::test
