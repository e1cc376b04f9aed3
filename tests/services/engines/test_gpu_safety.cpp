// The graphics-card logic on simulated cards: the backend choice and its guards, the strike
// cases, the speed check and the status rules. No graphics card can run here.
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "services/engines/engine_status.h"
#include "services/engines/gpu_safety.h"
#include "services/engines/state_files.h"
#include "services/engines/whisper_backend_choice.h"
#include "support/null_engine.h"

namespace mt::services {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// Runs the graphics-card rules on made-up cards, loads and state files. Choosing a backend writes
// a guard before the card is used and removes it afterwards, so a guard still there at the next
// start means the process died, and the processor is used. The large model has guards per process,
// which a review turns into strikes and, at two, into the off state. These states and the speed
// record then decide what the engine status says and plans. The processor-only switch, the engine
// state, the single review and the armed guard belong to the whole process, so the order of calls
// matters there.
std::string read(const fs::path& path) { return state_files::read(path).value_or("<missing>"); }

struct SimulatedLoads {
    std::vector<WhisperLoadOptions> seen;
    bool gpu_fails = false;
    // Devices and runtime are copied into the functions, but load keeps a pointer to this object,
    // which therefore has to outlive the facts it returns.
    WhisperBackendFacts facts(std::vector<VulkanDevice> devices, bool runtime = true) {
        WhisperBackendFacts f;
        f.vulkan_runtime_present = [runtime] { return runtime; };
        f.vulkan_devices = [devices] { return devices; };
        f.load = [this](const std::string& path, const WhisperLoadOptions& options)
            -> std::expected<std::unique_ptr<WhisperEngine>, EngineError> {
            // Noted before the load can fail, so a failed card attempt is counted as well.
            seen.push_back(options);
            if (options.use_gpu && gpu_fails) return std::unexpected(EngineError::model_load("device lost"));
            return WhisperEngine::load(path, WhisperLoadOptions{});  // the card runs on the processor here
        };
        return f;
    }
};

class BackendChoice : public ::testing::Test {
protected:
    // The switch belongs to the whole process; left on, it would send the following tests to the
    // processor.
    void TearDown() override { whisper_cpu_only() = false; }
    std::string model_ = test::engine_fixture("whisper-tiny-en.bin").string();
    test::ScratchFolder scratch_;
    // Built from scratch_, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    fs::path state_ = scratch_.path() / "runtime" / "whisper";
    SimulatedLoads loads_;
};

TEST_F(BackendChoice, PicksTheLargestCardAndClearsItsGuard) {
    // The ids are ggml's: a software device between the two cards is not in the list.
    const std::vector<VulkanDevice> cards = {{"Small", 1u << 30, 4096ull << 20, 0},
                                             {"Big", 1u << 30, 8192ull << 20, 2}};
    // Big wins with 8192 MB against 4096 MB. The load has to get its index 2 and not its position
    // 1 in the list, because the index is what ggml goes by.
    auto engine = choose_whisper_backend(model_, state_, loads_.facts(cards));
    ASSERT_TRUE(engine.has_value());
    ASSERT_EQ(loads_.seen.size(), 1u);
    EXPECT_EQ(loads_.seen[0].device_label, "vulkan:Big");
    EXPECT_EQ(loads_.seen[0].backend_label, "whisper-vulkan-legacy");
    EXPECT_EQ(loads_.seen[0].gpu_device, 2);
    EXPECT_TRUE(loads_.seen[0].use_gpu);
    EXPECT_FALSE(fs::exists(state_ / "whisper_gpu_probe.guard"));
    // Equal cards: the later one.
    loads_.seen.clear();
    const std::vector<VulkanDevice> twins = {{"A", 100, 4096ull << 20, 0},
                                             {"B", 100, 4096ull << 20, 1}};
    ASSERT_TRUE(choose_whisper_backend(model_, state_, loads_.facts(twins)).has_value());
    EXPECT_EQ(loads_.seen[0].device_label, "vulkan:B");
}

TEST_F(BackendChoice, FailedCardLoadFallsBackAndRemembersWhy) {
    loads_.gpu_fails = true;
    auto engine = choose_whisper_backend(model_, state_, loads_.facts({{"Card", 1, 8192ull << 20}}));
    ASSERT_TRUE(engine.has_value());
    // Two attempts: first the card, which failed, then the processor.
    ASSERT_EQ(loads_.seen.size(), 2u);
    EXPECT_FALSE(loads_.seen[1].use_gpu);
    EXPECT_EQ(read(state_ / "whisper_gpu_disabled.txt"), "Failed to load model: device lost");
    EXPECT_FALSE(fs::exists(state_ / "whisper_gpu_probe.guard"));
    // From now on the processor is used without trying the card.
    loads_.seen.clear();
    // The simulated card would still fail, but it is not even tried: the text file from the first
    // call decides, and a single load is seen.
    ASSERT_TRUE(choose_whisper_backend(model_, state_, loads_.facts({{"Card", 1, 8192ull << 20}})).has_value());
    EXPECT_EQ(loads_.seen.size(), 1u);
    EXPECT_FALSE(loads_.seen[0].use_gpu);
    // MARROWTINDLE_FORCE_GPU ignores the off state, and a good card load clears it.
    loads_.gpu_fails = false;
    loads_.seen.clear();
    ScopedEnv force("MARROWTINDLE_FORCE_GPU", "1");
    // One forced load that works ends the off state for good, because it also removes the file.
    ASSERT_TRUE(choose_whisper_backend(model_, state_, loads_.facts({{"Card", 1, 8192ull << 20}})).has_value());
    EXPECT_TRUE(loads_.seen[0].use_gpu);
    EXPECT_FALSE(fs::exists(state_ / "whisper_gpu_disabled.txt"));
}

TEST_F(BackendChoice, LeftoverGuardMeansTheLastLoadDied) {
    // Stands for a start that ended between writing the guard and removing it.
    state_files::write(state_ / "whisper_gpu_probe.guard", "probing vulkan:Card\n");
    ASSERT_TRUE(choose_whisper_backend(model_, state_, loads_.facts({{"Card", 1, 8192ull << 20}})).has_value());
    EXPECT_FALSE(loads_.seen[0].use_gpu);
    // The guard is turned into the lasting off file and then removed, so the following starts stay
    // on the processor without it.
    EXPECT_EQ(read(state_ / "whisper_gpu_disabled.txt"),
              "Previous launch did not complete GPU initialization; forcing CPU fallback.");
    EXPECT_FALSE(fs::exists(state_ / "whisper_gpu_probe.guard"));
}

// The card load carries the card's driver and flash attention as its check found it, and a
// guard for the decodes on the card: one the driver ended (the guard left behind) or that the
// card failed leaves the next start on the processor, as a load does.
TEST_F(BackendChoice, TheCardsDecodesAreGuardedLikeItsLoad) {
    // The values are name, free and total bytes, ggml's index and the driver version.
    const std::vector<VulkanDevice> card = {{"Card", 1, 8192ull << 20, 3, "Mesa 24.2.8"}};
    auto facts = loads_.facts(card);
    std::vector<std::string> asked;
    facts.flash_attention_proven = [&](const StateFolder& folder, const std::string& model, const VulkanDevice& d) {
        asked.push_back(fmt::format("{}|{}|{}|{}", folder.value_or("-").string(), model, d.description, d.index));
        return true;
    };
    ASSERT_TRUE(choose_whisper_backend(model_, state_, facts).has_value());
    // The check is asked exactly once, and for the chosen card: the 3 at the end is its index.
    EXPECT_EQ(asked, (std::vector<std::string>{fmt::format("{}|{}|Card|3", state_.string(), model_)}));
    ASSERT_EQ(loads_.seen.size(), 1u);
    // A copy, because seen is cleared below while the guard functions of this first load are still
    // needed.
    const WhisperLoadOptions card_load = loads_.seen[0];
    EXPECT_TRUE(card_load.flash_attention);
    EXPECT_EQ(card_load.driver, "Mesa 24.2.8");
    ASSERT_TRUE(card_load.decode_guard.arm && card_load.decode_guard.disarm);

    card_load.decode_guard.arm();
    // Decodes use the same guard file as the load, so the next start needs only one check for
    // both.
    EXPECT_EQ(read(state_ / "whisper_gpu_probe.guard"), "decoding on vulkan:Card\n");
    // No error text means the decode ended well: the guard goes and no off file is written.
    card_load.decode_guard.disarm(std::nullopt);
    EXPECT_FALSE(fs::exists(state_ / "whisper_gpu_probe.guard"));
    EXPECT_FALSE(fs::exists(state_ / "whisper_gpu_disabled.txt"));

    // The driver ended the process inside a decode: the guard stays for the next start.
    card_load.decode_guard.arm();
    // The next choice finds the guard armed above, just as a new start would after the process was
    // ended inside a decode.
    loads_.seen.clear();
    ASSERT_TRUE(choose_whisper_backend(model_, state_, facts).has_value());
    EXPECT_FALSE(loads_.seen[0].use_gpu);
    EXPECT_EQ(read(state_ / "whisper_gpu_disabled.txt"),
              "Previous launch did not complete GPU initialization; forcing CPU fallback.");

    // A decode the card failed (the engine went on on the processor).
    clear_whisper_gpu_guard(state_);
    card_load.decode_guard.arm();
    // Here the process lived on and only the decode failed, so the guard goes at once and the
    // error itself becomes the reason in the off file.
    card_load.decode_guard.disarm("whisper_full_with_state failed with code -3");
    EXPECT_FALSE(fs::exists(state_ / "whisper_gpu_probe.guard"));
    EXPECT_EQ(read(state_ / "whisper_gpu_disabled.txt"),
              "A decode on vulkan:Card failed: whisper_full_with_state failed with code -3");
    loads_.seen.clear();
    ASSERT_TRUE(choose_whisper_backend(model_, state_, facts).has_value());
    EXPECT_FALSE(loads_.seen[0].use_gpu);

    // Without a check to ask, flash attention stays off.
    clear_whisper_gpu_guard(state_);
    // An empty function means that nobody can prove flash attention. The card is still used, only
    // without it.
    facts.flash_attention_proven = nullptr;
    loads_.seen.clear();
    ASSERT_TRUE(choose_whisper_backend(model_, state_, facts).has_value());
    EXPECT_TRUE(loads_.seen[0].use_gpu);
    EXPECT_FALSE(loads_.seen[0].flash_attention);
}

TEST_F(BackendChoice, SwitchesAndMissingFacts) {
    struct Case {
        const char* disable;
        bool cpu_only;
        bool runtime;
        std::vector<VulkanDevice> cards;
        bool expect_gpu;
    };
    // Only the first of the three values switches the card off, although in capitals; "yes" and
    // "2" do not count. After that come the processor-only switch, no Vulkan runtime and no card,
    // each enough by itself to use the processor.
    const Case cases[] = {
        {"TRUE", false, true, {{"Card", 1, 8192ull << 20}}, false},
        {"yes", false, true, {{"Card", 1, 8192ull << 20}}, true},
        {"2", false, true, {{"Card", 1, 8192ull << 20}}, true},
        {nullptr, true, true, {{"Card", 1, 8192ull << 20}}, false},
        {nullptr, false, false, {{"Card", 1, 8192ull << 20}}, false},
        {nullptr, false, true, {}, false},
    };
    for (const auto& c : cases) {
        ScopedEnv disable("MARROWTINDLE_DISABLE_GPU", c.disable ? std::optional<std::string>(c.disable) : std::nullopt);
        whisper_cpu_only() = c.cpu_only;
        loads_.seen.clear();
        // A new folder for each case, so that no state file of an earlier case can decide a later
        // one.
        test::ScratchFolder fresh;
        ASSERT_TRUE(choose_whisper_backend(model_, fresh.path(), loads_.facts(c.cards, c.runtime)).has_value());
        EXPECT_EQ(loads_.seen.back().use_gpu, c.expect_gpu) << (c.disable ? c.disable : "-");
        // The processor paths never write a guard.
        if (!c.expect_gpu) {
            EXPECT_FALSE(fs::exists(fresh.path() / "whisper_gpu_disabled.txt"));
        }
    }
    // A missing model is reported as such. It is no card failure, and there is nothing to fall
    // back to.
    auto missing = choose_whisper_backend("/nonexistent/model.bin", state_, loads_.facts({}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "Failed to load model: Model file not found: /nonexistent/model.bin");
}

// Gives the review a folder of its own and a list of processes that count as alive. The links look
// at alive_ when they are called, so a test may still add to it after they are built.
class StrikeReview : public ::testing::Test {
protected:
    // The name carries the process id, while the content may be anything, even text that cannot be
    // read.
    void guard(uint32_t pid, const std::string& content) {
        state_files::write(folder_ / fmt::format("turbo_gpu_probe.{}.guard", pid), content);
    }
    void review() { review_stale_probe_guards(folder_, links_); }
    test::ScratchFolder scratch_;
    fs::path folder_ = scratch_.path();
    std::set<uint32_t> alive_;
    GpuSafetyLinks links_{[this](uint32_t pid) { return alive_.contains(pid); }, [](std::string_view) { return false; }};
};

TEST_F(StrikeReview, CaseCCountsOneStrikePerStartAndSwitchesOffAtTwo) {
    review();  // nothing there: nothing written
    EXPECT_TRUE(fs::is_empty(folder_));
    // Three guards are found by one review and still give one strike, because strikes count starts
    // and not files. The step comes from the first guard, and the unreadable one is cleared away
    // like the others.
    guard(900001, "pid=900001\nstep=load\nstarted_unix=100\n");
    guard(900002, "pid=900002\nstep=speed check\n");
    guard(900003, "garbage");
    review();
    // The time of the strike depends on the clock, so it is read back and only count and step are
    // really compared.
    EXPECT_EQ(read_turbo_strikes(folder_), (TurboStrikes{1, read_turbo_strikes(folder_).last_strike_unix, "load"}));
    EXPECT_TRUE(find_stale_probe_guards(folder_).empty());
    EXPECT_FALSE(fs::exists(folder_ / "turbo_gpu_disabled"));
    // A guard without a step line still counts; the step is then given as a load from an earlier
    // version.
    guard(900004, "pid=900004\n");
    review();
    // The second review brings the count from 1 to 2, and that is when the off file is written.
    EXPECT_EQ(read_turbo_strikes(folder_).count, 2u);
    EXPECT_EQ(read_turbo_strikes(folder_).last_step, "load (written by an earlier version)");
    EXPECT_EQ(read(folder_ / "turbo_gpu_disabled"), std::string(kStoppedTwiceText) + "\n");
}

TEST_F(StrikeReview, GuardsOfLiveCopiesAreLeftAlone) {
    alive_.insert(900010);
    guard(900010, "pid=900010\nstep=load\n");
    // The test's own process is not in alive_, yet its guard is spared too.
    guard(static_cast<uint32_t>(::getpid()), fmt::format("pid={}\nstep=load\n", ::getpid()));
    review();
    // The search lists guards whether or not their process lives. Sparing the live ones is up to
    // the review.
    EXPECT_EQ(find_stale_probe_guards(folder_).size(), 2u);
    EXPECT_FALSE(fs::exists(folder_ / "turbo_gpu_strikes.json"));
}

TEST_F(StrikeReview, CaseBRecoversAnEarlierVersionsOffStateOnce) {
    // Spaces before the text and the line break after it must not keep the old reason from being
    // recognised.
    state_files::write(folder_ / "turbo_gpu_disabled", "  The previous launch did not finish loading the graphics card engine.\n");
    review();
    EXPECT_FALSE(fs::exists(folder_ / "turbo_gpu_disabled"));
    EXPECT_TRUE(fs::exists(folder_ / "turbo_gpu_legacy_recovery.done"));
    // The recovery gives the card another chance but counts as one strike, so one more death
    // switches it off again.
    EXPECT_EQ(read_turbo_strikes(folder_).count, 1u);
    EXPECT_EQ(read_turbo_strikes(folder_).last_step, "load (earlier version)");
    // Case A: with the marker present the same text is an ordinary off state.
    state_files::write(folder_ / "turbo_gpu_disabled", "The previous launch did not finish loading the graphics card engine.");
    guard(900020, "pid=900020\nstep=load\n");
    // The .done file allows the recovery only once. The off state now stays, and the guard is
    // cleared without a strike because the card is off already.
    review();
    EXPECT_TRUE(fs::exists(folder_ / "turbo_gpu_disabled"));
    EXPECT_TRUE(find_stale_probe_guards(folder_).empty());
    EXPECT_EQ(read_turbo_strikes(folder_).count, 1u);
}

TEST_F(StrikeReview, StrikeFilesReadBothFormsAndResetOnSuccess) {
    // The list form goes by position: count, time, step.
    state_files::write(folder_ / "turbo_gpu_strikes.json", "[3, 42, \"load\"]");
    EXPECT_EQ(read_turbo_strikes(folder_), (TurboStrikes{3, 42, "load"}));
    // An unknown key is ignored and a missing step becomes empty.
    state_files::write(folder_ / "turbo_gpu_strikes.json", R"({"count": 1, "last_strike_unix": 7, "extra": true})");
    EXPECT_EQ(read_turbo_strikes(folder_), (TurboStrikes{1, 7, ""}));
    // Without the time the record is not accepted, so even its count of 1 is dropped and the
    // defaults come back.
    state_files::write(folder_ / "turbo_gpu_strikes.json", R"({"count": 1})");
    EXPECT_EQ(read_turbo_strikes(folder_), TurboStrikes{});
    write_turbo_strikes(folder_, {2, 9, "speed check"});
    EXPECT_EQ(read(folder_ / "turbo_gpu_strikes.json"),
              "{\n  \"count\": 2,\n  \"last_strike_unix\": 9,\n  \"last_step\": \"speed check\"\n}");
    reset_turbo_strikes(folder_);
    EXPECT_FALSE(fs::exists(folder_ / "turbo_gpu_strikes.json"));
    state_files::write(folder_ / "backend_state.json", "{old}");
    // The removed text is returned, so a caller can still make use of it; the second call finds
    // nothing to return.
    EXPECT_EQ(remove_backend_state(folder_), "{old}");
    EXPECT_EQ(remove_backend_state(folder_), std::nullopt);
}

TEST(GpuSafetyCheck, ReviewsOncePerProcessAndReadsTheState) {
    test::ScratchFolder data;
    const auto folder = windows_asr_runtime_dir(data.path());
    state_files::write(folder / "turbo_gpu_probe.900030.guard", "pid=900030\nstep=load\n");
    state_files::write(folder / "force_cpu", "processor only, set in Settings\n");
    GpuSafetyLinks links{[](uint32_t) { return false; }, [](std::string_view language) { return language == "en"; }};
    // The first check in this process is the one that reviews the folder. An earlier call
    // elsewhere in the same process would use that up, and the strike below would not appear.
    const GpuSafety first = check_gpu_engine_safety(data.path(), "en", links);
    EXPECT_TRUE(first.cpu_forced);
    EXPECT_TRUE(first.processor_engine_available);
    EXPECT_FALSE(first.turbo_gpu_off);
    EXPECT_EQ(read_turbo_strikes(folder).count, 1u);
    state_files::write(folder / "turbo_gpu_probe.900031.guard", "pid=900031\nstep=load\n");
    // Setting and language are looked at on every call, but the new guard stays where it is and
    // the count remains 1.
    const GpuSafety second = check_gpu_engine_safety(data.path(), "fr", links);
    EXPECT_FALSE(second.processor_engine_available);
    EXPECT_EQ(read_turbo_strikes(folder).count, 1u);  // no second review
    EXPECT_EQ(find_stale_probe_guards(folder).size(), 1u);
}

TEST(TurboGuard, ArmClearAndTheQuitSequence) {
    test::ScratchFolder scratch;
    const auto guard = turbo_probe_guard_path(scratch.path(), static_cast<uint32_t>(::getpid()));
    clear_probe_guard_on_exit();  // nothing armed: nothing happens
    arm_turbo_probe_guard(scratch.path(), "load");
    // rfind from position 0 tests the beginning only, as the start time that follows cannot be
    // known.
    EXPECT_EQ(read(guard).rfind(fmt::format("pid={}\nstep=load\nstarted_unix=", ::getpid()), 0), 0u);
    clear_probe_guard_on_exit();
    EXPECT_FALSE(fs::exists(guard));
    // Quitting took the guard away, but the quit was cancelled and the load goes on, so the same
    // guard has to come back.
    rearm_probe_guard_after_cancelled_exit();
    EXPECT_TRUE(fs::exists(guard));
    // The folder is written differently here. It still has to be recognised as the armed one, or
    // the slot would stay filled and the next re-arm would bring the guard back.
    clear_turbo_probe_guard(scratch.path() / ".");
    EXPECT_FALSE(fs::exists(guard));
    rearm_probe_guard_after_cancelled_exit();  // the slot was emptied by the clear
    EXPECT_FALSE(fs::exists(guard));
}

// Decodes nothing: it notes how many samples it was given and returns the answer set at the start,
// so a test chooses text, blank or error.
class CountingEngine : public mt::testing::NullEngine {
public:
    explicit CountingEngine(EngineResult<std::string> answer) : NullEngine("counting"), answer_(std::move(answer)) {}
    EngineResult<std::string> transcribe(Samples samples) override {
        heard = samples.size();
        return answer_;
    }
    std::size_t heard = 0;

private:
    EngineResult<std::string> answer_;
};

TEST(SpeedCheck, TimesTheBuiltInClipAndJudgesIt) {
    CountingEngine speaks(std::string("the patient"));
    const SpeedCheckRun run = gpu_speed_check(speaks);
    EXPECT_EQ(speaks.heard, 46422u);
    ASSERT_TRUE(run.decode_secs.has_value());
    // A text of spaces only counts as no decode, so even a fast run gives no time.
    CountingEngine blank(std::string("   "));
    EXPECT_FALSE(gpu_speed_check(blank).decode_secs.has_value());
    CountingEngine failing(std::unexpected(std::string("Transcription failed: x")));
    EXPECT_EQ(gpu_speed_check(failing).outcome.error(), "Transcription failed: x");

    // The limit itself still passes: 3.0 s against 3.0 s is good, 3.01 s is too slow.
    EXPECT_TRUE(gpu_speed_verdict_text("k", 3.0, 3.0).passed);
    EXPECT_EQ(gpu_speed_verdict_text("k", 3.0, 3.0).reason, "test clip decoded in 3.00 s (limit 3.0 s)");
    const GpuSpeedRecord slow = gpu_speed_verdict_text("k", 3.01, 3.0);
    EXPECT_FALSE(slow.passed);
    EXPECT_EQ(slow.reason, "graphics card too slow: test clip took 3.01 s (limit 3.0 s)");
    const GpuSpeedRecord none = gpu_speed_verdict_text("k", std::nullopt, 3.0);
    EXPECT_EQ(none.reason, "graphics card speed check failed to run");
    test::ScratchFolder scratch;
    write_gpu_speed_record(scratch.path(), none);
    // A missing time is written as null and not left out, and it comes back as no time when read.
    EXPECT_NE(read(scratch.path() / "turbo_speed_check.json").find("\"decode_secs\": null"), std::string::npos);
    auto back = read_gpu_speed_record(scratch.path());
    ASSERT_TRUE(back.has_value());
    EXPECT_FALSE(back->decode_secs.has_value());

    // Zero, negative numbers and text that is no number fall back to 3.0 s, as an unset variable
    // does. Spaces around a valid number are allowed.
    for (const auto& [value, limit] : std::vector<std::pair<std::optional<std::string>, double>>{
             {"0", 3.0}, {"-1", 3.0}, {"abc", 3.0}, {" 2.5 ", 2.5}, {std::nullopt, 3.0}}) {
        ScopedEnv env("MARROWTINDLE_GPU_SPEED_LIMIT_SECS", value);
        EXPECT_DOUBLE_EQ(gpu_speed_limit_secs(), limit) << value.value_or("(unset)");
    }
}

// Sizes are in MB, and half of the total is filled in after it, since these tests only vary total,
// kind and driver.
VulkanGpu card(int32_t id, const char* name, uint64_t total, bool integrated = false, std::optional<std::string> driver = {}) {
    return {id, name, total, total / 2, integrated, std::move(driver)};
}

TEST(EngineStatusRules, DescribeTheCardsAndTheSafety) {
    GpuSafety safety;
    // Holds safety by reference, so the changes made to it further down would show in later calls.
    auto line = [&](const std::vector<VulkanGpu>& gpus) { return describe_engine_status(safety, gpus).line; };
    EXPECT_EQ(line({}), "no Vulkan graphics card found");
    EXPECT_EQ(line({card(0, "iGPU", 8192, true)}), "no discrete graphics card with >= 3800 MB VRAM: iGPU (8192 MB, integrated)");
    // An integrated card does not count however much memory it has. With no processor engine for
    // the language, only the base engine is left.
    EXPECT_EQ(describe_engine_status(safety, {card(0, "iGPU", 8192, true)}).target, EngineTarget::Base);
    safety.processor_engine_available = true;
    EXPECT_EQ(describe_engine_status(safety, {card(0, "iGPU", 8192, true)}).target, EngineTarget::ParakeetCpu);
    // B is one MB short of the 3800 MB needed, so A is chosen; the card with exactly 3800 MB below
    // is accepted.
    const auto two = describe_engine_status(safety, {card(0, "A", 4096), card(1, "B", 3799)});
    EXPECT_EQ(two.gpu->name, "A");
    EXPECT_EQ(two.line, "discrete graphics card A with 4096 MB VRAM (>= 3800 MB), speed check pending");
    EXPECT_TRUE(two.speed_check_pending);
    EXPECT_EQ(two.target, EngineTarget::TurboGpu);
    EXPECT_EQ(describe_engine_status(safety, {card(0, "Edge", 3800)}).target, EngineTarget::TurboGpu);

    const VulkanGpu tested = card(0, "Card", 8192, false, "31.0.1");
    // The record belongs to a key made of name, memory and driver version. 5.0 s is over the limit
    // of 3.0 s, so it rules out this card with this driver and no other.
    safety.speed_record = gpu_speed_verdict_text(gpu_device_key(tested), 5.0, 3.0);
    EXPECT_EQ(gpu_device_key(tested), "Card|8192 MB|driver 31.0.1");
    const auto slow = describe_engine_status(safety, {tested});
    EXPECT_EQ(slow.line, "graphics card was too slow on this PC (graphics card too slow: test clip took 5.00 s (limit 3.0 s))");
    EXPECT_FALSE(slow.gpu.has_value());
    EXPECT_EQ(engine_status_reason(safety, {tested}), safety.speed_record->reason);
    // A record of another driver leaves the card pending again.
    const VulkanGpu updated = card(0, "Card", 8192, false, "32.0.0");
    // The new driver gives another key, so the old verdict no longer applies and the card gets a
    // new speed check.
    EXPECT_TRUE(describe_engine_status(safety, {updated}).speed_check_pending);
    EXPECT_EQ(engine_status_reason(safety, {updated}), std::nullopt);
    safety.speed_record = gpu_speed_verdict_text(gpu_device_key(tested), 1.0, 3.0);
    EXPECT_EQ(describe_engine_status(safety, {tested}).line,
              "discrete graphics card Card with 8192 MB VRAM (>= 3800 MB), passed its speed check");

    // The flags are not reset between rounds, so each text also shows that its flag outranks those
    // set before it; "processor only" comes first of all. Each one also outweighs the passed speed
    // check.
    for (auto [flag, text] : std::vector<std::pair<bool GpuSafety::*, const char*>>{
             {&GpuSafety::turbo_gpu_off, "high accuracy graphics engine failed earlier on this PC"},
             {&GpuSafety::whisper_gpu_off, "graphics card disabled after an earlier failure"},
             {&GpuSafety::cpu_forced, "processor only (setting)"}}) {
        safety.*flag = true;
        const auto d = describe_engine_status(safety, {tested});
        EXPECT_EQ(d.line, text);
        EXPECT_EQ(d.target, EngineTarget::ParakeetCpu);
    }
}

TEST(EngineStatusRules, ListsCardsFromTheBackEndFacts) {
    VulkanListingFacts facts;
    facts.runtime_present = true;
    // The second card's id and driver version come from ggml's list and Vulkan itself.
    facts.devices = {{"  NVIDIA GeForce RTX 3060 ", 6ull << 30, 12ull << 30, 0},
                     {"Intel UHD", 1ull << 30, 2ull << 30, 2, "Mesa 23.1.0"}};
    facts.integrated_kinds = std::vector<std::optional<bool>>{false, true};
    // The first device brings no driver of its own, so it is looked up here by name, ignoring case
    // and the spaces around it. The second one keeps the version it came with.
    facts.adapters = {{"Other", "1.0"}, {"nvidia geforce rtx 3060", "31.0.15.5222"}};
    auto gpus = list_vulkan_gpus(facts);
    ASSERT_EQ(gpus.size(), 2u);
    EXPECT_EQ(gpus[0].name, "  NVIDIA GeForce RTX 3060 ");
    EXPECT_EQ(gpus[0].total_mb, 12288u);
    EXPECT_FALSE(gpus[0].integrated);
    EXPECT_EQ(gpus[0].driver, "31.0.15.5222");
    EXPECT_TRUE(gpus[1].integrated);
    // The id is the device's own index and not its position in the list, which would be 1.
    EXPECT_EQ(gpus[1].id, 2);
    EXPECT_EQ(gpus[1].driver, "Mesa 23.1.0");
    // Three kinds for two devices cannot be matched up, so every card is treated as integrated,
    // even the first, which was discrete a moment ago.
    facts.integrated_kinds = std::vector<std::optional<bool>>{false, false, false};
    for (const auto& gpu : list_vulkan_gpus(facts)) EXPECT_TRUE(gpu.integrated);
    facts.runtime_present = false;
    EXPECT_TRUE(list_vulkan_gpus(facts).empty());
    // This machine has no Vulkan loader, or the whisper build has no Vulkan back end.
    EXPECT_TRUE(list_vulkan_gpus().empty());
}

TEST(EngineStatusRecord, WritersChangeOnlyTheirFields) {
    // The state belongs to the whole process, so these starting values hold only if nothing has
    // written to it before. The text is compared exactly, including the order of the keys and the
    // nulls.
    const auto initial = to_json(windows_engine_state_snapshot()).dump();
    EXPECT_EQ(initial,
              R"({"supported":true,"ready":false,"uses_gpu":false,"gpu_name":null,"gpu_driver":null,"model":"",)"
              R"("force_cpu":false,)"
              R"("turbo_eligible":false,"upgrade_target":"","upgrade_state":"idle","upgrade_progress":0.0,)"
              R"("upgrade_downloaded_bytes":0,"upgrade_total_bytes":null,"upgrade_error":null,"reason":"",)"
              R"("gpu_too_slow":false,"gpu_stopped_loading":false,"engine_line":""})");
    mark_engine_downloading(0.5f, 100, 1000);
    // 1.7 is cut to 1.0. The zero bytes and the missing total do not overwrite 100 and 1000, as
    // the checks below show.
    mark_engine_downloading(1.7f, 0, std::nullopt);
    EXPECT_FLOAT_EQ(windows_engine_state_snapshot().upgrade_progress, 1.0f);
    // A negative progress is taken as not known and leaves the 1.0 from before.
    mark_engine_downloading(-1.0f, 0, std::nullopt);
    auto status = windows_engine_state_snapshot();
    EXPECT_FLOAT_EQ(status.upgrade_progress, 1.0f);
    EXPECT_EQ(status.upgrade_downloaded_bytes, 100u);
    EXPECT_EQ(status.upgrade_total_bytes, 1000u);
    EXPECT_EQ(status.upgrade_state, "downloading");
    record_engine_in_use("parakeet-v2", "parakeet-cpu", "cpu");
    status = windows_engine_state_snapshot();
    EXPECT_TRUE(status.ready);
    EXPECT_FALSE(status.uses_gpu);
    EXPECT_EQ(status.gpu_name, std::nullopt);
    EXPECT_EQ(status.model, "parakeet-v2");
    // Recording an engine in use while a download is shown also ends the upgrade as done.
    EXPECT_EQ(status.upgrade_state, "done");
    // The card's name is the part after "vulkan:", and the large model is recognised in capitals
    // too.
    record_engine_in_use("GGML-LARGE-V3-TURBO.bin", "whisper-vulkan-legacy", "vulkan:RTX 3060", "545.29.06");
    EXPECT_EQ(windows_engine_state_snapshot().gpu_name, "RTX 3060");
    EXPECT_EQ(to_json(windows_engine_state_snapshot())["gpu_driver"], "545.29.06");
    EXPECT_EQ(windows_engine_state_snapshot().model, "large-v3-turbo");
    update_windows_engine_state([](BackendStatus& s) { s.upgrade_state = "failed"; });
    // The processor has no driver to show, whatever the load said.
    record_engine_in_use("ggml-base.en.bin", "whisper-cpu-legacy", "cpu", "545.29.06");
    EXPECT_EQ(windows_engine_state_snapshot().gpu_driver, std::nullopt);
    EXPECT_EQ(windows_engine_state_snapshot().model, "base");
    // Only a running upgrade is turned into "done"; one that failed stays failed when the base
    // engine is recorded.
    EXPECT_EQ(windows_engine_state_snapshot().upgrade_state, "failed");
    EXPECT_NE(debug_text(card(1, "X", 10)).find("VulkanGpu { id: 1, name: \"X\""), std::string::npos);
}

}  // namespace
}  // namespace mt::services
