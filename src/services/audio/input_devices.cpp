#include "services/audio/input_devices.h"

namespace mt::services::audio {

std::expected<std::shared_ptr<platform::InputDevice>, std::string> find_input_device(
    platform::AudioCapture& capture, const std::string& name) {
    auto devices = capture.input_devices();
    if (!devices) return std::unexpected(devices.error());
    for (auto& device : *devices) {
        auto device_name = device->name();
        if (device_name && *device_name == name) return device;
    }
    return nullptr;
}

std::expected<std::vector<std::string>, AudioError> input_device_names(
    platform::AudioCapture& capture) {
    auto devices = capture.input_devices();
    if (!devices) return std::unexpected(AudioError::device_config(devices.error()));
    std::vector<std::string> names;
    for (const auto& device : *devices) {
        if (auto name = device->name()) names.push_back(std::move(*name));
    }
    return names;
}

std::expected<std::string, AudioError> default_device_name(platform::AudioCapture& capture) {
    auto device = capture.default_input_device();
    if (!device) return std::unexpected(AudioError::no_input_device());
    auto name = device->name();
    if (!name) return std::unexpected(AudioError::device_config(name.error()));
    return std::move(*name);
}

std::expected<std::optional<std::string>, std::string> default_input_device_name(
    platform::AudioCapture& capture) {
    auto device = capture.default_input_device();
    if (!device) return std::nullopt;
    auto name = device->name();
    if (!name) return std::unexpected(name.error());
    return std::move(*name);
}

AudioDeviceReport log_audio_devices(platform::AudioCapture& capture) {
    AudioDeviceReport report;
    report.host = capture.host_name();
    if (auto device = capture.default_input_device()) {
        AudioDeviceReport::DefaultInput input;
        input.name = device->name().value_or("");
        if (auto config = device->default_input_config()) input.config = *config;
        report.default_input = std::move(input);
    }
    if (auto names = input_device_names(capture)) report.input_names = std::move(*names);
    return report;
}

}  // namespace mt::services::audio
