#pragma once
// The take's stream on the streaming engine as the live words use it: 16 kHz samples in,
// tokens with their start times out. Each call holds the engine's lock.

#include "platform/sherpa_library.h"
#include "services/engines/streaming_engine.h"

#include <expected>
#include <memory>
#include <span>
#include <string>

namespace mt::services::live_words {

class LiveStream {
  public:
    virtual ~LiveStream() = default;
    // Accepts the samples, then decodes while the stream is ready.
    virtual std::expected<void, std::string> accept(std::span<const float> samples) = 0;
    virtual std::expected<platform::OnlineResult, std::string> result() = 0;
    // The engine's text is lower-cased when read.
    virtual bool lower_case() const = 0;
};

// A stream on the cached streaming engine for the language; none without an engine or when
// the stream cannot be made.
std::shared_ptr<LiveStream> open_cached_live_stream(std::string_view language);

}  // namespace mt::services::live_words
