// PortAudio on this machine, which has no sound card: no device, no default, and not a line on
// standard error from ALSA or JACK.
#include "platform/linux/media/portaudio_devices.h"
#include "platform/sim/fake_clock.h"
#include "services/audio/audio_recorder.h"
#include "services/audio/input_devices.h"
#include "support/log_capture.h"
#include "support/manual_scheduler.h"
#include "support/test_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mt::services::audio {
namespace {

// Sends file descriptor 2 to a file while it lives.
class StandardErrorToFile {
  public:
    explicit StandardErrorToFile(const std::filesystem::path& file) {
        saved_ = dup(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StandardErrorToFile() {
        dup2(saved_, 2);
        close(saved_);
    }

  private:
    int saved_;
};

TEST(PortAudioWithoutSoundCard, FindsNothingAndSaysNothing) {
    mt::testing::TemporaryFolder root;
    mt::testing::LogCapture log{root.path() / "test.log"};
    const auto err = root.path() / "stderr.txt";
    std::vector<std::string> names;
    std::optional<AudioError> open_error;
    bool has_output = true;
    {
        StandardErrorToFile redirect(err);
        auto capture = platform::linux_impl::make_portaudio_capture();
        auto playback = platform::linux_impl::make_portaudio_playback();
        names = input_device_names(*capture).value_or(std::vector<std::string>{"unreadable"});
        platform::sim::FakeClock clock;
        app::ManualScheduler tasks{clock};
        auto recorder =
            AudioRecorder::open({*capture, clock, tasks}, std::make_shared<TakeBuffer>(),
                                std::make_shared<RecordingFlag>(false), std::nullopt);
        if (!recorder) open_error = recorder.error();
        has_output = playback->default_output_device() != nullptr;
        const auto default_name = default_input_device_name(*capture);
        EXPECT_TRUE(default_name && !*default_name);
        EXPECT_TRUE(log_audio_devices(*capture).host.starts_with("PortAudio"));
    }
    EXPECT_TRUE(names.empty());
    ASSERT_TRUE(open_error);
    EXPECT_EQ(open_error->text(), "No input device available");
    EXPECT_FALSE(has_output);
    EXPECT_EQ(mt::testing::read_file(err), "");
}

}  // namespace
}  // namespace mt::services::audio
