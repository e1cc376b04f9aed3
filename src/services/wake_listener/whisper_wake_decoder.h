#pragma once
// The listener's own Whisper decoder: a context loaded on the processor from the base English
// model and one decoding state, used by the listener thread alone, greedy, without context,
// timestamps or prompt.

#include "platform/whisper_library.h"
#include "services/wake_listener/wake_decoder.h"

#include <expected>
#include <memory>
#include <string>

namespace mt::services::wake_listener {

// Half the processors, at least 2 and at most 4.
int wake_decode_threads(unsigned processors);

// The library's default greedy parameters with the listener's settings.
platform::whisper_full_params wake_decode_params(const platform::WhisperFunctions& api);

// Checks the model file, loads it and creates its state; the error is the library's (or the
// check's) words.
std::expected<std::unique_ptr<WakeDecoder>, std::string> load_whisper_wake_decoder(
    const platform::WhisperFunctions& api, const std::string& model_path);

}  // namespace mt::services::wake_listener
