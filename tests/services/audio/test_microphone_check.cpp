#include "platform/sim/audio_devices.h"
#include "platform/sim/fake_clock.h"
#include "services/audio/microphone_check.h"
#include "support/background_call.h"
#include "support/manual_scheduler.h"

#include <vector>

#include <gtest/gtest.h>

namespace mt::services::audio {
namespace {

using namespace std::chrono_literals;

class MicrophoneCheck : public ::testing::Test {
  protected:
    platform::sim::FakeClock clock;
    app::ManualScheduler tasks{clock};
    platform::sim::SimAudioCapture capture;

    // Listens while `during` plays into the open stream, then lets the listen end.
    std::expected<MicrophoneLevel, AudioError> listen(std::optional<std::string> name,
                                                      const std::function<void()>& during) {
        mt::testing::BackgroundCall call(
            [&] {
                return listen_to_microphone({capture, clock, tasks}, name, 600ms);
            },
            [&] { tasks.advance(1s); });
        EXPECT_TRUE(tasks.wait_for_sleepers(1));
        during();
        tasks.advance(600ms);
        return call.get();
    }
};

TEST_F(MicrophoneCheck, TellsTheLoudestSampleOfTheOpenedMicrophone) {
    auto built_in = capture.add_microphone("Built-in");
    auto headset = capture.add_microphone("Headset");
    struct Case {
        const char* name;
        std::optional<std::string> device;
        std::shared_ptr<platform::sim::SimMicrophone> hears;
        std::vector<float> sound;
        float peak;
        bool heard;
    };
    const Case cases[] = {
        // Stereo frames: the take hears their mean.
        {"default, speech",
         std::nullopt,
         built_in,
         {0.1f, 0.1f, -0.5f, -0.5f, 0.25f, 0.25f},
         0.5f,
         true},
        {"named, silence", "Headset", headset, {0.0f, 0.0f, 0.0002f, 0.0002f}, 0.0002f, false},
    };
    for (const auto& c : cases) {
        auto level = listen(c.device, [&] { c.hears->deliver_floats(c.sound); });
        ASSERT_TRUE(level) << c.name << ": " << level.error().text();
        EXPECT_EQ(level->device, c.hears == built_in ? "Built-in" : "Headset") << c.name;
        EXPECT_NEAR(level->peak, c.peak, 1e-4) << c.name;
        EXPECT_EQ(level->heard(), c.heard) << c.name;
        EXPECT_FALSE(level->missing_device) << c.name;
        // The stream is no longer playing once the check has answered.
        const auto streams = c.hears->streams();
        ASSERT_FALSE(streams.empty()) << c.name;
        EXPECT_FALSE(streams.back().playing) << c.name;
    }
}

TEST_F(MicrophoneCheck, WithoutAMicrophoneTheCheckFailsAsATakeWould) {
    auto level = listen_to_microphone({capture, clock, tasks}, std::nullopt, 600ms);
    ASSERT_FALSE(level);
    EXPECT_EQ(level.error().kind, AudioError::Kind::NoInputDevice) << level.error().text();
}

}  // namespace
}  // namespace mt::services::audio
