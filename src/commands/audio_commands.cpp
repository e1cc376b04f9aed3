// Audio capture and hands-free listening.
#include "app/runtime/app_handle.h"
#include "app/runtime/runtime_scheduler.h"
#include "base/logging.h"
#include "commands/command_table.h"
#include "app/wiring/wake_listener_wiring.h"
#include "services/audio/active_recorder.h"
#include "services/audio/input_devices.h"
#include "services/audio/microphone_check.h"
#include "services/audio/recording_cues.h"

namespace mt::commands {
namespace {

namespace audio = services::audio;

constexpr std::string_view kAudioCommandsLogTarget = "marrowtindle_lib::commands::transcription";
constexpr std::string_view kRecordingNow = "Cannot change audio device while recording";
constexpr std::string_view kNotConnected =
    "That microphone is not connected. Connect it, or choose another microphone or System "
    "Default.";

// The reference is taken straight from the app's platform without a null check, so audio_capture
// must be set up before a command here runs. It stays owned by the app.
platform::AudioCapture& capture_of(const CommandContext& context) {
    return *context.app->platform.audio_capture;
}

// A failed device listing answers false just as an empty one does, so the page gets a plain yes or
// no and no error text.
CommandResult check_audio_available(const CommandContext& context) {
    auto names = audio::input_device_names(capture_of(context));
    return CommandValue(names && !names->empty());
}

// The first-run check: the microphone opened and heard through the program's own capture.
CommandResult check_microphone(const CommandContext& context, const std::optional<Text>& device_name) {
    auto& app = *context.app;
    // Checked before the microphone is opened, so the check does not compete with a take that is
    // using the recorder.
    if (app.state->is_recording->get()) return std::unexpected(std::string("A take is recording; try again after it."));
    auto tasks = app::make_runtime_scheduler(*app.runtime, *app.platform.clock);
    std::optional<std::string> name;
    // An absent name and an empty one both leave `name` unset, which leaves the choice of device
    // to listen_to_microphone.
    if (device_name && !device_name->empty()) name = *device_name;
    auto level = audio::listen_to_microphone({*app.platform.audio_capture, *app.platform.clock, *tasks},
                                             std::move(name), audio::kMicrophoneCheckListen);
    if (!level) return std::unexpected(level.error().text());
    CommandValue reply = CommandValue::object();
    reply["device"] = level->device;
    reply["peak"] = level->peak;
    reply["heard"] = level->heard();
    // Null tells the page that no device was missing. A name here can come with a successful
    // reading, so `device` may differ from the one asked for.
    reply["missing_device"] = level->missing_device ? CommandValue(*level->missing_device) : CommandValue(nullptr);
    return reply;
}

CommandResult get_default_audio_device(const CommandContext& context) {
    auto name = audio::default_device_name(capture_of(context));
    if (!name) return std::unexpected("Failed to get default device: " + name.error().text());
    return CommandValue(*name);
}

CommandResult list_audio_devices(const CommandContext& context) {
    auto names = audio::input_device_names(capture_of(context));
    if (!names) return std::unexpected("Failed to list devices: " + names.error().text());
    // A failed lookup of the default does not fail the listing. The test on default_name below
    // then makes is_default false for the whole list.
    const auto default_name = audio::default_device_name(capture_of(context));
    CommandValue list = CommandValue::array();
    for (const auto& name : *names) {
        CommandValue info = CommandValue::object();
        info["name"] = name;
        // The match is by name, the one thing both lookups return. With a default of "USB Mic",
        // the entry named "USB Mic" gets true and "Webcam" gets false.
        info["is_default"] = default_name && *default_name == name;
        list.push_back(std::move(info));
    }
    return list;
}

// Reports what set_audio_input_status last stored, without opening or listing devices; a
// successful switch in set_audio_device is one place that stores it.
CommandResult get_audio_input_status(const CommandContext&) {
    const auto status = audio::audio_input_status();
    CommandValue reply = CommandValue::object();
    reply["active_device"] = status.active_device;
    reply["missing_device"] =
        status.missing_device ? CommandValue(*status.missing_device) : CommandValue(nullptr);
    return reply;
}

// A take may start while the new device opens: the swap re-reads the recording flag under the
// slot's lock (which the take start holds while it reopens the microphone), so a recording
// take keeps its rate and its recorder.
CommandResult set_audio_device(const CommandContext& context, const Text& device_name) {
    auto& app = *context.app;
    const auto state = app.state;
    // An early refusal that spares opening a device in vain. It decides nothing for good, since a
    // take can still begin afterwards; the check under the slot's lock does that.
    if (state->is_recording->get()) return std::unexpected(std::string(kRecordingNow));
    log::info(kAudioCommandsLogTarget, "Switching audio device to: {}", device_name);

    auto tasks = app::make_runtime_scheduler(*app.runtime, *app.platform.clock);
    // The new recorder is opened beside the current one and outside the slot's lock. If opening
    // fails, the early return leaves the active recorder, the sample rate and the reported status
    // as they were. An empty name is passed as nullopt, the request for the default device.
    auto opened = audio::AudioRecorder::open(
        {*app.platform.audio_capture, *app.platform.clock, *tasks}, state->take_samples,
        state->is_recording,
        device_name.empty() ? std::nullopt : std::optional<std::string>(device_name));
    if (!opened) return std::unexpected("Could not open that microphone: " + opened.error().text());
    std::unique_ptr<audio::AudioRecorder> recorder = std::move(*opened);
    // open can succeed on another device and note the wanted one in missing_device. That counts as
    // a refusal here: the new recorder is dropped on return and the current one stays in use.
    if (recorder->missing_device) return std::unexpected(std::string(kNotConnected));

    {
        // Sample rate, status and recorder change together under this lock, so a take start that
        // holds it cannot see the new rate with the old recorder. Moving `recorder` into the slot
        // leaves the local pointer null, and that is how the code after the block tells a finished
        // swap from one refused because a take had begun.
        auto slot = audio::active_recorder().lock();
        if (!state->is_recording->get()) {
            state->capture_sample_rate->set(recorder->sample_rate);
            audio::set_audio_input_status(*recorder);
            // The old recorder is released before the new one is put in its place.
            slot->reset();
            *slot = std::move(recorder);
        }
    }
    // Still ours: a take started meanwhile; released outside the slot's lock.
    if (recorder) return std::unexpected(std::string(kRecordingNow));
    log::info(kAudioCommandsLogTarget, "Audio device switched successfully");
    return CommandValue(nullptr);
}

CommandResult set_recording_cue(const CommandContext&, const Text& cue) {
    audio::set_recording_cue(cue);
    return CommandValue(nullptr);
}

// The start links are built afresh from the app for each call, and the wake control's own answer
// or error text goes to the page unchanged.
CommandResult set_wake_word_enabled(const CommandContext& context, bool enabled,
                                    const OptionalText& device_name) {
    auto answer = services::wake_listener::wake_control().set_wake_word_enabled(
        mt::app::wake_start_links(*context.app), enabled, device_name);
    if (!answer) return std::unexpected(answer.error());
    return CommandValue(*answer);
}

CommandResult get_wake_word_status(const CommandContext&, const OptionalText& device_name) {
    return CommandValue(std::string(services::wake_listener::wake_control().wake_word_status(device_name)));
}

}  // namespace

// Each entry ties a command name to its handler. The listed parameter names match the handler's
// arguments after the context by position, so "enabled" and "deviceName" must keep the order of
// set_wake_word_enabled's `enabled` and `device_name`.
std::vector<CommandEntry> audio_commands() {
    return {
        command<>("check_audio_available", Async, {}, check_audio_available),
        blocking(command<std::optional<Text>>("check_microphone", Async, {"deviceName"}, check_microphone)),
        command<>("get_audio_input_status", Async, {}, get_audio_input_status),
        command<>("get_default_audio_device", Async, {}, get_default_audio_device),
        command<std::optional<Text>>("get_wake_word_status", Sync, {"deviceName"},
                                     get_wake_word_status),
        command<>("list_audio_devices", Async, {}, list_audio_devices),
        command<Text>("set_audio_device", Async, {"deviceName"}, set_audio_device),
        command<Text>("set_recording_cue", Sync, {"cue"}, set_recording_cue),
        command<bool, std::optional<Text>>("set_wake_word_enabled", Async,
                                           {"enabled", "deviceName"}, set_wake_word_enabled),
    };
}

}  // namespace mt::commands
