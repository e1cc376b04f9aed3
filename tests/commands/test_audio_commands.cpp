/*
 * Runs the audio commands end to end against a simulated capture host: each call goes by name
 * through the dispatch and the command table, and the test waits for its reply. Tests script the
 * simulated microphones first, then compare the reply with what the switch left behind in the
 * active recorder, the input status, the capture rate and the log. The recorder, status and cue
 * mode are reached through free functions and outlive a test, so the fixture resets them after
 * each one.
 */
#include "program/dispatch.h"
#include "commands/command_table.h"
#include "platform/sim/audio_devices.h"
#include "services/audio/active_recorder.h"
#include "services/audio/recording_cues.h"
#include "support/background_call.h"
#include "support/log_capture.h"
#include "support/sim_app.h"

#include <gtest/gtest.h>

namespace mt::commands {
namespace {

using Json = nlohmann::ordered_json;
namespace audio = services::audio;

class AudioCommands : public ::testing::Test {
  protected:
    // Declared first because sim and log take their paths from it; members are destroyed in
    // reverse order, so the folder also goes last.
    testing::TemporaryFolder root;
    testing::SimApp sim{root.path()};
    testing::LogCapture log{root.path() / "test.log"};
    // Casting to a reference throws std::bad_cast if the app was built on another capture, so a
    // wrong set-up fails here and not later.
    platform::sim::SimAudioCapture& capture =
        dynamic_cast<platform::sim::SimAudioCapture&>(*sim.app.platform.audio_capture);

    // Runs before the members are destroyed, so the recorder is let go while the simulated
    // platform behind it still exists.
    void TearDown() override {
        audio::active_recorder().take();
        audio::reset_audio_input_status();
        audio::recording_cue_mode().store(audio::kCueOff);
    }

    platform::web::InvokeResult call(std::string name, Json args = Json::object()) {
        auto [reply, answer] = platform::web::InvokeReply::make_waitable();
        program::handle_invoke(sim.app, command_table(),
                               {std::move(name), std::move(args), "main", std::move(reply)});
        return answer.get();
    }
    platform::web::InvokeResult set_device(std::string name) {
        return call("set_audio_device", {{"deviceName", std::move(name)}});
    }
    Json status() { return *call("get_audio_input_status"); }
    // The slot stays locked until the name has been copied into the returned string.
    std::string active_device_name() {
        auto slot = audio::active_recorder().lock();
        return *slot ? (*slot)->device_name : "(none)";
    }
};

TEST_F(AudioCommands, WithoutAMicrophone) {
    capture.remove_all();
    capture.set_default(std::nullopt);
    EXPECT_EQ(*call("list_audio_devices"), Json::array());
    EXPECT_EQ(*call("check_audio_available"), Json(false));
    EXPECT_EQ(call("get_default_audio_device").error(),
              "Failed to get default device: No input device available");
    // An empty name asks for the system default, so with no default the switch fails on that
    // lookup.
    EXPECT_EQ(set_device("").error(), "Could not open that microphone: No input device available");
}

// The default is marked by name: the host starts with one Simulated Microphone, a second is added,
// and both entries come back as default.
TEST_F(AudioCommands, ListsDevicesAndMarksEveryDefaultName) {
    capture.add_microphone("Simulated Microphone");
    capture.add_microphone("USB Mic");
    EXPECT_EQ(*call("list_audio_devices"),
              Json::parse(R"([{"name":"Simulated Microphone","is_default":true},
                              {"name":"Simulated Microphone","is_default":true},
                              {"name":"USB Mic","is_default":false}])"));
    EXPECT_EQ(*call("check_audio_available"), Json(true));
    EXPECT_EQ(*call("get_default_audio_device"), Json("Simulated Microphone"));

    capture.set_enumeration_error("host gone");
    EXPECT_EQ(call("list_audio_devices").error(),
              "Failed to list devices: Failed to get device config: host gone");
    EXPECT_EQ(*call("check_audio_available"), Json(false));
}

TEST_F(AudioCommands, SwitchingDevicesUpdatesTheStatus) {
    EXPECT_EQ(status(), Json::parse(R"({"active_device":"","missing_device":null})"));
    capture.add_microphone("Headset", {}, {1, 16000, platform::SampleFormat::I16});

    ASSERT_TRUE(set_device("Headset"));
    EXPECT_EQ(status(), Json::parse(R"({"active_device":"Headset","missing_device":null})"));
    EXPECT_EQ(sim.app.state->capture_sample_rate->get(), 16000u);
    EXPECT_TRUE(log.has_message("Switching audio device to: Headset"));
    EXPECT_TRUE(log.has_message("Audio device switched successfully"));

    // Back to the default: the capture rate must follow the device, from 16000 to 48000.
    ASSERT_EQ(*set_device(""), Json(nullptr));
    EXPECT_EQ(active_device_name(), "Simulated Microphone");
    EXPECT_EQ(sim.app.state->capture_sample_rate->get(), 48000u);

    // An unplugged device leaves the microphone and the status as they were.
    EXPECT_EQ(set_device("Unplugged").error(),
              "That microphone is not connected. Connect it, or choose another microphone or "
              "System Default.");
    EXPECT_EQ(active_device_name(), "Simulated Microphone");
    EXPECT_EQ(status(),
              Json::parse(R"({"active_device":"Simulated Microphone","missing_device":null})"));
}

TEST_F(AudioCommands, RefusesDuringATakeAndWhenTheDeviceFails) {
    sim.app.state->is_recording->set(true);
    EXPECT_EQ(set_device("").error(), "Cannot change audio device while recording");
    // The name is empty, so the logged line would end at the colon; its absence shows the refusal
    // comes before the switch is announced.
    EXPECT_FALSE(log.has_message("Switching audio device to: "));
    sim.app.state->is_recording->set(false);

    auto busy = capture.add_microphone("Busy");
    busy->set_faults({.build_error = "device busy"});
    EXPECT_EQ(set_device("Busy").error(), "Could not open that microphone: Stream error: device busy");
    EXPECT_EQ(active_device_name(), "(none)");
}

// Before the mend, a take that started while the new device opened had its capture rate
// overwritten and its recorder swapped under it.
TEST_F(AudioCommands, ATakeStartedDuringTheOpenKeepsItsMicrophone) {
    ASSERT_TRUE(set_device(""));
    auto slow = capture.add_microphone("Slow", {}, {1, 16000, platform::SampleFormat::I16});
    slow->set_faults({.hold_build = true});
    testing::BackgroundCall switching([&] { return set_device("Slow"); }, [&] { slow->release_held(); });
    // The recording flag may be set only once the build is held. Set earlier, the check before the
    // open would refuse with the same text, and the check after it would go untested.
    ASSERT_TRUE(slow->wait_for_held());
    sim.app.state->is_recording->set(true);
    slow->release_held();
    EXPECT_EQ(switching.get().error(), "Cannot change audio device while recording");
    EXPECT_EQ(active_device_name(), "Simulated Microphone");
    EXPECT_EQ(sim.app.state->capture_sample_rate->get(), 48000u);
    EXPECT_EQ(status()["active_device"], "Simulated Microphone");
    // The refused recorder was released.
    EXPECT_TRUE(slow->streams().at(0).released);
}

TEST_F(AudioCommands, TheCueSettingIsExact) {
    ASSERT_EQ(*call("set_recording_cue", {{"cue", "voice"}}), Json(nullptr));
    EXPECT_EQ(audio::recording_cue_mode().load(), audio::kCueVoice);
    // A spelling in the wrong case still succeeds but turns the cue off; starting from voice makes
    // that change visible.
    ASSERT_TRUE(call("set_recording_cue", {{"cue", "Voice"}}));
    EXPECT_EQ(audio::recording_cue_mode().load(), audio::kCueOff);
    ASSERT_TRUE(call("set_recording_cue", {{"cue", "beep"}}));
    EXPECT_EQ(audio::recording_cue_mode().load(), audio::kCueBeep);
}

}  // namespace
}  // namespace mt::commands
