#pragma once
// The takes' microphone slot and the record of the device really in use. Whoever replaces the
// recorder opens the new one first, writes its rate into AppState.capture_sample_rate, calls
// set_audio_input_status, and then releases the old recorder and stores the new one under the
// slot's lock.

#include "base/guarded.h"
#include "services/audio/audio_recorder.h"

#include <memory>
#include <optional>
#include <string>

namespace mt::services::audio {

using RecorderSlot = base::Guarded<std::unique_ptr<AudioRecorder>>;

// The process-wide slot, empty until a microphone was opened.
RecorderSlot& active_recorder();

struct AudioInputStatus {
    std::string active_device;                  // empty until a microphone was opened
    std::optional<std::string> missing_device;  // the chosen device when it was not found
};

// Copies the recorder's device name and missing device into the status, replacing both.
void set_audio_input_status(const AudioRecorder& recorder);
AudioInputStatus audio_input_status();
// Back to its first value (for tests and a fresh start).
void reset_audio_input_status();

}  // namespace mt::services::audio
