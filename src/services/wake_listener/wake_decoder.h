#pragma once
// What the hands-free listener decodes its utterances with: 16 kHz samples in, text out. The
// program's decoder is the listener's own whisper.cpp context and state; tests script texts.

#include <optional>
#include <span>
#include <string>

namespace mt::services::wake_listener {

class WakeDecoder {
  public:
    virtual ~WakeDecoder() = default;
    // The decoded text, each segment followed by one space; none when decoding failed.
    virtual std::optional<std::string> decode(std::span<const float> samples) = 0;
};

}  // namespace mt::services::wake_listener
