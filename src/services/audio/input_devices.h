#pragma once
// Questions about the microphones the audio layer offers: finding one by name, the names of all
// of them, the default's name, and the description the engine start logs.

#include "platform/audio_devices.h"
#include "services/audio/audio_error.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mt::services::audio {

// The first input device whose name equals `name` byte for byte; null when none does; the
// layer's text when the devices cannot be listed.
std::expected<std::shared_ptr<platform::InputDevice>, std::string> find_input_device(
    platform::AudioCapture& capture, const std::string& name);

// The input devices' names in the layer's order (a device whose name cannot be read is
// skipped), or DeviceConfig with the layer's text.
std::expected<std::vector<std::string>, AudioError> input_device_names(
    platform::AudioCapture& capture);

// The system default input's name: NoInputDevice without one, DeviceConfig when its name
// cannot be read.
std::expected<std::string, AudioError> default_device_name(platform::AudioCapture& capture);

// The same for the engine start: none without a default device, or the layer's text.
std::expected<std::optional<std::string>, std::string> default_input_device_name(
    platform::AudioCapture& capture);

// What the engine start logs of the audio side.
struct AudioDeviceReport {
    std::string host;
    struct DefaultInput {
        std::string name;  // empty when unreadable
        std::optional<platform::StreamConfig> config;  // none when unreadable
    };
    std::optional<DefaultInput> default_input;
    std::vector<std::string> input_names;  // empty when the devices cannot be listed
};
AudioDeviceReport log_audio_devices(platform::AudioCapture& capture);

}  // namespace mt::services::audio
