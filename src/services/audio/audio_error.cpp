/*
 * Turns an error into its user-facing sentence. Four of the six kinds append detail; NoInputDevice
 * and NotRecording ignore it.
 */
#include "services/audio/audio_error.h"

namespace mt::services::audio {

std::string AudioError::text() const {
    switch (kind) {
        case Kind::NoInputDevice: return "No input device available";
        case Kind::DeviceConfig: return "Failed to get device config: " + detail;
        case Kind::Stream: return "Stream error: " + detail;
        case Kind::Resampling: return "Resampling error: " + detail;
        case Kind::NotRecording: return "Recording not active";
        case Kind::Channel: return "Channel error: " + detail;
    }
    // Reached only by a value outside the enum, since every kind returns above.
    return detail;
}

}  // namespace mt::services::audio
