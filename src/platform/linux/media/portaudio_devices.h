#pragma once
// Microphones and speakers through PortAudio. PortAudio lists no configuration ranges, so each
// device's are probed: every sample format at 48 kHz with one and two channels. Of ALSA's
// devices only the sound server's shared ones ("pulse", "default") are offered, since a raw
// hardware device admits one stream at a time and the take and the hands-free listener share a
// microphone. ALSA's and JACK's own messages go to the log at debug level, never to standard
// error.

#include "platform/audio_devices.h"

#include <memory>

namespace mt::platform::linux_impl {

std::unique_ptr<AudioCapture> make_portaudio_capture();
std::unique_ptr<AudioPlayback> make_portaudio_playback();

}  // namespace mt::platform::linux_impl
