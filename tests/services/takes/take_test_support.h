#pragma once
// One take's links over the simulated microphone and speaker, a fake clock and the manual
// scheduler, with every call of the other parts recorded by the take fakes.

#include "platform/sim/audio_devices.h"
#include "platform/sim/fake_clock.h"
#include "services/audio/active_recorder.h"
#include "services/audio/recording_cues.h"
#include "services/takes/take_links.h"
#include "support/background_call.h"
#include "support/manual_scheduler.h"
#include "support/take_fakes.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mt::services::takes {

class TakeHarness {
  public:
    explicit TakeHarness(const std::filesystem::path& root)
        : parts(services::AppState::create(), tasks, capture, playback, clock, root / "data"),
          root_(root) {
        microphone = capture.add_microphone("Simulated Microphone");
        speaker = playback.set_speaker(platform::StreamConfig{1, 48000, platform::SampleFormat::F32});
    }

    ~TakeHarness() {
        audio::active_recorder().take();
        audio::recording_cue_mode().store(audio::kCueOff);
        audio::pending_stop_cues().store(0);
    }

    // Opens the simulated microphone into the slot.
    void open_microphone() {
        auto recorder = desktop.open_recorder(std::nullopt);
        ASSERT_TRUE(recorder) << recorder.error();
        links.state->capture_sample_rate->set((*recorder)->sample_rate);
        *audio::active_recorder().lock() = std::move(*recorder);
    }

    // A take that records `samples` at 48 kHz (as the start leaves it after capture began).
    void recording_take(std::size_t samples, float value = 0.25f) {
        links.state->take_samples->set(std::vector<float>(samples, value));
        links.state->capture_sample_rate->set(48000);
        links.state->is_recording->set(true);
        links.state->take_counter->fetch_add(1);
    }

    // Runs `work` on a thread of its own, moving the fake clock by `step` each time it sleeps,
    // until it answers. The clock moves only while no sleeper is due: a thread the last move
    // woke may not have run yet on a loaded machine, and moving on would make its sleep longer.
    template <class F>
    auto run_with_clock(F work, std::chrono::nanoseconds step = std::chrono::milliseconds(20)) {
        auto answer = std::async(std::launch::async, std::move(work));
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (tasks->wait_until_settled(1, [] { return false; }, std::chrono::milliseconds(5))) tasks->advance(step);
        }
        return answer.get();
    }

    // Runs `work` on a thread of its own while the test moves the clock; a test that returns
    // early wakes it at every sleep on the way out.
    template <class F>
    auto in_background(F work) {
        return testing::BackgroundCall(std::move(work), [this] { tasks->advance_to_next_wake(); });
    }

    std::vector<testing::TakeEvent> events() const { return desktop.events(); }
    std::vector<std::string> event_names() const { return desktop.event_names(); }
    std::size_t files_kept() const {
        const auto folder = root_ / "data" / "Recordings not transcribed";
        if (!std::filesystem::exists(folder)) return 0;
        return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    platform::sim::FakeClock clock;
    std::shared_ptr<app::ManualScheduler> tasks = std::make_shared<app::ManualScheduler>(clock);
    platform::sim::SimAudioCapture capture;
    platform::sim::SimAudioPlayback playback{clock};
    std::shared_ptr<platform::sim::SimMicrophone> microphone;
    std::shared_ptr<platform::sim::SimSpeaker> speaker;
    testing::FakeTakeParts parts;
    testing::FakeTakeDesktop& desktop = parts.desktop;
    testing::FakeTakeEngines& engines = parts.engines;
    TakeLinks& links = parts.links;

  private:
    std::filesystem::path root_;
};

}  // namespace mt::services::takes
