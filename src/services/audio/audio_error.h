#pragma once
// The error of microphone capture and audio preparation; its text is embedded in the
// user-facing errors of the commands and the takes.

#include <string>

namespace mt::services::audio {

struct AudioError {
    enum class Kind { NoInputDevice, DeviceConfig, Stream, Resampling, NotRecording, Channel };
    Kind kind;
    std::string detail;  // the placeholder's text, for the kinds that carry one

    static AudioError no_input_device() { return {Kind::NoInputDevice, {}}; }
    static AudioError device_config(std::string d) { return {Kind::DeviceConfig, std::move(d)}; }
    static AudioError stream(std::string d) { return {Kind::Stream, std::move(d)}; }
    static AudioError resampling(std::string d) { return {Kind::Resampling, std::move(d)}; }
    static AudioError not_recording() { return {Kind::NotRecording, {}}; }
    static AudioError channel(std::string d) { return {Kind::Channel, std::move(d)}; }

    // "No input device available", "Failed to get device config: {}", "Stream error: {}",
    // "Resampling error: {}", "Recording not active" or "Channel error: {}".
    std::string text() const;
};

}  // namespace mt::services::audio
