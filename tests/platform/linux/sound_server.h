#pragma once
// A PulseAudio daemon of the test's own with one null sink ("mt_null", 48 kHz), whose monitor is
// the default source: what is played into the sink is what a microphone hears. Its folders are
// the test's; this process reaches it through PULSE_SERVER and never starts one of its own.

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace mt::platform::linux_impl::testing {

class SoundServer {
  public:
    explicit SoundServer(const std::filesystem::path& folder);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Whether the daemon accepts clients within a few seconds; false at once when it ended.
    bool ready();
    void stop();
    // Plays a WAV file into the null sink and waits for the player to finish.
    bool play(const std::filesystem::path& clip);
    std::string log() const;

  private:
    std::filesystem::path folder_;
    std::filesystem::path socket_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

}  // namespace mt::platform::linux_impl::testing
