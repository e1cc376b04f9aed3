#pragma once
// Engine management over injected loaders: fake engines that say which model they hold, a
// scripted card list, downloads that write files or fail, and a scheduler whose waits move a
// fake clock at once. Each test gets its own folders, cells and process values.

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixtures.h"
#include "platform/sim/fake_clock.h"
#include "services/engines/engine_host.h"
#include "support/null_engine.h"

namespace mt::test {

// An engine that only remembers what it was told.
class FakeEngine final : public mt::testing::NullEngine {
public:
    explicit FakeEngine(std::string model) : NullEngine("fake"), model_(std::move(model)) {}
    services::EngineResult<std::string> transcribe(services::Samples) override { return model_; }
    services::EngineResult<std::string> transcribe_quick(services::Samples) override { return model_; }
    services::EngineResult<std::string> transcribe_with_context(services::Samples,
                                                                std::optional<std::string_view>) override {
        return model_;
    }
    services::EngineResult<std::string> transcribe_capped(services::Samples) override { return model_; }
    services::EngineResult<std::string> transcribe_with_short_context(services::Samples,
                                                                      std::optional<std::string_view>) override {
        return model_;
    }
    services::EngineResult<std::string> transcribe_long(services::Samples) override { return model_; }
    services::EngineResult<std::vector<services::TimedSegment>> transcribe_timestamped(services::Samples) override {
        return std::vector<services::TimedSegment>{};
    }
    services::EngineResult<services::SegmentedTranscript> transcribe_segments(services::Samples) override {
        return services::SegmentedTranscript{};
    }
    services::EngineResult<std::vector<services::SpeakerTurn>> speaker_turns(services::Samples) override {
        return std::vector<services::SpeakerTurn>{};
    }
    services::EngineResult<std::string> transcribe_with_progress(services::Samples,
                                                                 const services::ProgressCallback&) override {
        return model_;
    }
    void set_language(std::string_view language) override { language_ = language; }
    void set_prompt_terms(std::optional<std::string> terms) override { prompt_ = std::move(terms); }
    bool supports_prompt() const override { return true; }
    std::size_t prompt_char_count() const override { return prompt_ ? prompt_->size() : 0; }
    std::string model_name() const override { return model_; }

    std::string model_;
    std::string language_;
    std::optional<std::string> prompt_;
};

// Waits move the fake clock by their length and return; tasks queue until run_tasks().
class SteppingScheduler final : public base::TaskScheduler {
  public:
    explicit SteppingScheduler(platform::sim::FakeClock& clock) : clock_(clock) {}
    void spawn(Job job) override { add(std::move(job)); }
    void spawn_blocking(Job job) override { add(std::move(job)); }
    void spawn_after(std::chrono::nanoseconds delay, Job job) override {
        std::lock_guard lock(mutex_);
        delays_.push_back(delay);
        jobs_.push_back(std::move(job));
    }
    void sleep_for(std::chrono::nanoseconds delay) override {
        sleeps_ += 1;
        clock_.advance(delay);
    }
    std::chrono::steady_clock::time_point now() const override { return clock_.steady_now(); }
    // The fake clock moves only through sleep_for: the lock is tried at each of its steps.
    bool lock_within(std::timed_mutex& mutex, std::chrono::nanoseconds limit) override {
        return lock_in_steps(mutex, limit, std::chrono::milliseconds(5));
    }
    // Runs the queued jobs (not those they queue).
    void run_tasks();

    std::vector<std::chrono::nanoseconds> delays_;
    std::atomic<int> sleeps_{0};

private:
    void add(Job job) {
        std::lock_guard lock(mutex_);
        delays_.push_back(std::chrono::nanoseconds(0));
        jobs_.push_back(std::move(job));
    }
    platform::sim::FakeClock& clock_;
    std::mutex mutex_;
    std::vector<Job> jobs_;
};

inline constexpr std::string_view kNoNetwork = "Download failed. Please check your internet connection and try again.";

// A card the plan accepts: discrete, 8 GB.
services::VulkanGpu big_card();

class EngineHostFixture {
public:
    EngineHostFixture();
    ~EngineHostFixture();

    std::filesystem::path app_data() const { return root.path() / "data"; }
    std::filesystem::path resources() const { return root.path() / "resources"; }
    std::filesystem::path app_models() const { return app_data() / "models"; }
    std::filesystem::path state_folder() const;
    // A file of `size` bytes (sparse) with the given first bytes.
    static void make_file(const std::filesystem::path& path, uint64_t size, std::string_view content = "x");
    void make_turbo_model(const std::filesystem::path& folder);
    void make_parakeet_folder(const services::ParakeetModel& model);
    // The large model's speed check passed on big_card().
    void record_passed_speed_check();
    void capture_config(const std::filesystem::path& model, std::optional<std::string> language);
    std::string engine_model() const;
    void join_threads();
    int whisper_loads() const { return whisper_loads_.load(); }
    std::vector<std::string> event_log() const;

    ScratchFolder root;
    platform::sim::FakeClock clock;
    std::shared_ptr<SteppingScheduler> scheduler;
    std::unique_ptr<services::EngineProcessValues> values;
    services::EngineHost host;

    // What the fakes do.
    std::vector<services::VulkanGpu> cards;
    bool network = false;
    std::set<std::string> broken_models;  // file names whose Whisper load fails
    bool card_load_fails = false;
    bool parakeet_creation_fails = false;
    std::map<std::string, std::string> catalogue;
    std::vector<services::SpeedCheckRun> speed_runs;
    std::expected<std::filesystem::path, std::string> upgrade_download{std::filesystem::path("done")};

    // What they saw.
    std::vector<services::ParakeetModel> parakeet_rows;
    std::atomic<uint64_t> now_secs{1'700'000'000};

private:
    void record(std::string line);
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::thread> threads_;
    std::atomic<int> whisper_loads_{0};
};

}  // namespace mt::test
