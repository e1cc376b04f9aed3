// Engine management and model downloads.
#include "app/runtime/app_handle.h"
#include "app/wiring/live_words_wiring.h"
#include "app/wiring/engine_wiring.h"
#include "services/session/live_settings.h"
#include "services/session/running_edition.h"
#include "app/wiring/take_finisher_wiring.h"
#include "base/logging.h"
#include "commands/command_table.h"
#include "app/wiring/dictionary_wiring.h"
#include "services/audio/active_recorder.h"
#include "services/audio/input_devices.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/engines/engine_load.h"
#include "services/engines/engine_reload.h"
#include "services/engines/engine_upgrade.h"
#include "services/engines/model_catalog.h"
#include "services/engines/recognition_languages.h"
#include "services/engines/state_files.h"
#include "services/engines/whisper_backend_choice.h"
#include "services/model_hand_road/model_hand_road.h"
#include "base/text/unicode.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

namespace mt::commands {
namespace {

namespace fs = std::filesystem;
namespace audio = services::audio;
using services::EngineHost;

// These three name the log target of a message and are passed as the first argument to `log::info`
// and `log::warn`.
constexpr std::string_view kTranscriptionTarget = "marrowtindle_lib::commands::transcription";
constexpr std::string_view kAudioTarget = "marrowtindle_lib::services::audio_capture";
constexpr std::string_view kEngineTarget = "marrowtindle_lib::services::speech_engine";
// The body of the `force_cpu` marker. The code here tests only whether the file exists, so the
// words are for a person who opens it.
constexpr std::string_view kForceCpuText = "processor only, set in Settings\n";

CommandValue backend_status() { return services::to_json(services::windows_engine_state_snapshot()); }

// A held cell holds an engine in use.
bool engine_loaded(const EngineHost& host) {
    // The wait is bounded, so a long transcription cannot stall the caller. When the cell is not
    // won in time the answer is true without a look inside; when it is won, the pointer in it is
    // tested for null. The cell is let go on return, so the answer lasts only while the caller
    // keeps others from swapping engines, as `initialize_engine` does with the switch lock.
    auto held = host.cells.main_engine->try_lock_for(services::kEngineCellWait, *host.tasks);
    return !held || **held;
}

// Writes to the log and decides nothing: a missing default device is a warning here, and
// `initialize_engine` still goes on to open the recorder, whose result counts.
void log_audio_device_description(platform::AudioCapture& capture) {
    const audio::AudioDeviceReport report = audio::log_audio_devices(capture);
    log::info(kAudioTarget, "=== Audio Device Debug Info ===");
    log::info(kAudioTarget, "Host: {}", report.host);
    if (report.default_input) {
        log::info(kAudioTarget, "Default input device: {}", report.default_input->name);
        if (const auto& config = report.default_input->config) {
            log::info(kAudioTarget, "  Sample rate: {} Hz", config->sample_rate);
            log::info(kAudioTarget, "  Channels: {}", config->channels);
            log::info(kAudioTarget, "  Sample format: {}", platform::sample_format_name(config->format));
        }
    } else {
        log::warn(kAudioTarget, "No default input device found!");
    }
    log::info(kAudioTarget, "All input devices:");
    for (std::size_t i = 0; i < report.input_names.size(); ++i) {
        log::info(kAudioTarget, "  [{}] {}", i, report.input_names[i]);
    }
    log::info(kAudioTarget, "=== End Audio Debug ===");
}

// Checks the language and recovers the dictionary, then loads the engine, then opens the recorder.
// An error up to and including the load leaves the engine cell as it was. An audio error comes
// after the swap, so the new engine and its reload settings stay in place although the call fails.
CommandResult initialize_engine(const CommandContext& context, const OptionalText& edition_argument,
                                const OptionalText& language_argument, const OptionalText& device_name) {
    app::AppHandle& app = *context.app;
    // A bare call starts the program's own edition.
    const std::string edition = edition_argument.value_or(std::string(services::running_edition()));
    const std::string language = language_argument.value_or("en");
    if (auto known = services::check_recognition_language(language); !known)
        return std::unexpected(known.error());
    // The edition handed back, not the one asked for, sets the healthcare flag. This runs ahead of
    // the duplicate check, so the flag is refreshed even when the load is skipped.
    auto recovered = mt::app::recover_edition_dictionary(app, edition, "initialize_engine");
    if (!recovered) return std::unexpected(recovered.error());
    services::cleanup::set_is_healthcare_take(*recovered == "healthcare");

    const auto host = app::engine_host(app);
    // Held to the end of the call, and shared with `set_windows_engine_force_cpu`, so two loads
    // cannot overlap. Two quick calls for "general" and "en" run one after the other: the first
    // loads, the second finds the engine, the recorder and equal settings, and returns null.
    std::lock_guard switch_lock(host->values->engine_switch_lock);
    const bool has_engine = engine_loaded(*host);
    const bool has_recorder = audio::active_recorder().with([](const auto& recorder) { return recorder != nullptr; });
    const auto config = services::reload_config_copy(*host->cells.engine_reload_config);
    // An engine without a recorder is not enough to skip, because the earlier call may have failed
    // at the audio step. A change from "en" to "de" also fails the test, unless
    // `set_whisper_language` has already written "de" into the reload settings.
    if (has_engine && has_recorder && config.edition == edition && config.language == language) {
        log::info(kTranscriptionTarget,
                  "Transcription engine already initialized: edition={}, language={}; skipping duplicate init",
                  edition, language);
        services::mark_engine_used(*host);
        return CommandValue(nullptr);
    }
    log::info(kTranscriptionTarget, "Initializing transcription engine: edition={}, language={}, engine=whisper",
              edition, language);
    auto loaded = services::load_main_engine(*host, edition, language);
    if (!loaded) return std::unexpected(loaded.error());
    // The new engine goes in as the old one comes out, so the cell is not left empty between them.
    // The reset drops this reference at once; an engine still shared elsewhere lives until its
    // last holder lets go.
    std::shared_ptr<services::SpeechEngine> previous =
        host->cells.main_engine->take(std::shared_ptr<services::SpeechEngine>(std::move(loaded->engine)));
    previous.reset();
    app::warm_up_take_corrections(app, edition);
    services::mark_engine_used(*host);
    // Written only after the load has succeeded. A filled `model_path` is what tells
    // `set_windows_engine_force_cpu` that there is an engine to reload, and the edition and
    // language say which.
    services::change_reload_config(*host->cells.engine_reload_config, [&](services::EngineReloadConfig& c) {
        c.model_path = fs::path(loaded->model_path);
        c.edition = edition;
        c.language = language;
    });
    if (services::live_typing_enabled()) app::prewarm_streaming_engine(app, language);
    host->audit_engine_init(edition);

    log_audio_device_description(*app.platform.audio_capture);
    // The new recorder is opened before the old one is taken out, so a device that cannot be
    // opened leaves the earlier recorder in its cell.
    auto opened = audio::AudioRecorder::open({*app.platform.audio_capture, *app.platform.clock, *host->tasks},
                                             app.state->take_samples, app.state->is_recording, device_name);
    if (!opened) return std::unexpected("Failed to initialize audio: " + opened.error().text());
    std::unique_ptr<audio::AudioRecorder> recorder = std::move(*opened);
    // The rate and the input status must be read before the move below, which leaves `recorder`
    // null.
    app.state->capture_sample_rate->set(recorder->sample_rate);
    audio::set_audio_input_status(*recorder);
    std::unique_ptr<audio::AudioRecorder> old = audio::active_recorder().take(std::move(recorder));
    old.reset();
    log::info(kTranscriptionTarget, "Transcription engine initialized successfully");
    return CommandValue(nullptr);
}

// Stores the choice as a marker file, clears what earlier graphics card trouble left behind,
// updates the values in memory, and reloads the engine if one was set up. A folder or marker error
// returns before the values in memory change, so they do not run ahead of the disk.
CommandResult set_windows_engine_force_cpu(const CommandContext& context, bool force_cpu) {
    app::AppHandle& app = *context.app;
    const auto host = app::engine_host(app);
    auto app_data = host->app_data_dir();
    if (!app_data) return std::unexpected("Failed to get app data dir: " + app_data.error());
    const fs::path folder = services::windows_asr_runtime_dir(*app_data);
    std::error_code error;
    // A folder that already exists is no error here, so repeated calls pass.
    fs::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format("Failed to create {}: {}", folder.string(), error.message()));
    const fs::path marker = folder / "force_cpu";
    if (force_cpu) {
        if (!services::state_files::write(marker, kForceCpuText)) {
            return std::unexpected(fmt::format("Failed to write {}: {}", marker.string(), std::strerror(errno)));
        }
    } else if (fs::exists(fs::symlink_status(marker, error)) && !error) {
        // The test above asks for the status of the link itself, so a link with a lost target is
        // found too, and `remove` deletes the link and not what it points to.
        if (!fs::remove(marker, error) || error) {
            return std::unexpected(fmt::format("Failed to remove {}: {}", marker.string(), error.message()));
        }
    }
    // Has to be read before the loop below removes the file; the text serves only the log line.
    if (auto off = services::state_files::read(folder / "turbo_gpu_disabled")) {
        log::info(kEngineTarget,
                  "Speech engine: Settings change cleared the graphics card off state ({}) and "
                  "the strike count; {}",
                  base::text::trim_white_space(*off),
                  force_cpu ? "processor only is on" : "retrying the graphics card");
    }
    // Cleared whichever way the setting goes. The results are not looked at, since these files are
    // often simply not there.
    for (const char* name : {"turbo_gpu_disabled", "turbo_gpu_probe.guard", "turbo_gpu_strikes.json"}) {
        services::state_files::remove(folder / name);
    }
    // Only a return to the graphics card drops the guard and the stored speed check, so that the
    // next attempt does not start from old results.
    if (!force_cpu) {
        services::clear_whisper_gpu_guard(services::whisper_runtime_dir(*app_data));
        services::state_files::remove(folder / "turbo_speed_check.json");
    }
    // The call gives a reference, so this assigns the shared flag itself. It is set before the
    // load further down, so the new choice is already in force when the engine is built.
    services::whisper_cpu_only() = force_cpu;
    services::update_windows_engine_state([&](services::BackendStatus& state) { state.force_cpu = force_cpu; });

    // Taken after the file work, to keep the lock short, but before the settings are copied, so no
    // `initialize_engine` can change them between the copy and the swap.
    std::lock_guard switch_lock(host->values->engine_switch_lock);
    const auto config = services::reload_config_copy(*host->cells.engine_reload_config);
    // Without a model path no engine has been set up; the call then ends with the marker and flags
    // changed and nothing loaded.
    if (config.model_path) {
        const std::string edition = config.edition.value_or("general");
        auto loaded = services::load_main_engine(*host, edition, config.language.value_or("en"));
        // The setting is not rolled back when the load fails: the marker and flags keep the new
        // value, and the swap below is not reached.
        if (!loaded) return std::unexpected(loaded.error());
        {
            // The inner block ends the database lock before the engine swap. With no database, or
            // no terms read, the engine goes in without terms set here.
            auto database = host->cells.database->lock();
            if (*database) {
                if (auto terms = host->loaders.load_prompt_terms(**database)) loaded->engine->set_prompt_terms(*terms);
            }
        }
        // Only the engine pointer was moved out of `loaded`, so its path can still be read. The
        // reset drops the engine that was handed back.
        services::swap_in_engine_when_idle(*host, std::move(loaded->engine), loaded->model_path).reset();
        services::mark_engine_used(*host);
        host->loaders.report_download_status(1, "Ready");
        host->audit_engine_init(edition);
    }
    return backend_status();
}

CommandResult get_windows_engine_status(const CommandContext&) { return backend_status(); }

// Changes the language in place without a model load. An unknown language returns at the check,
// before any of the values below are touched.
CommandResult set_whisper_language(const CommandContext& context, const Text& language) {
    app::AppHandle& app = *context.app;
    const auto host = app::engine_host(app);
    log::info(kTranscriptionTarget, "Setting language to: {}", language);
    if (auto known = services::check_recognition_language(language); !known)
        return std::unexpected(known.error());
    // An empty cell is fine: the language then lives only in the settings below.
    host->cells.main_engine->with([&](std::shared_ptr<services::SpeechEngine>& engine) {
        if (engine) engine->set_language(language);
    });
    // Without this, a reload after a processor setting change would come back in the old language.
    services::change_reload_config(*host->cells.engine_reload_config,
                                   [&](services::EngineReloadConfig& config) { config.language = language; });
    if (services::live_typing_enabled()) app::prewarm_streaming_engine(app, language);
    // `retry_windows_engine_download` reads this value to pick its models.
    host->values->selected_language.set(language);
    return CommandValue(nullptr);
}

CommandResult reload_engine_hotwords(const CommandContext&) { return CommandValue(nullptr); }

// Starts the backup model download in any case, then at most one upgrade: the graphics card engine
// first, otherwise the processor fallback. Null is the answer both when an upgrade was started and
// when there was nothing to do.
CommandResult retry_windows_engine_download(const CommandContext& context) {
    const auto host = app::engine_host(*context.app);
    // Asked for: an offline answer is told again.
    host->values->told_offline = false;
    auto app_data = host->app_data_dir();
    if (!app_data) return std::unexpected("Failed to get app data dir: " + app_data.error());
    auto resources = host->resource_dir();
    if (!resources) return std::unexpected("Failed to get resource dir: " + resources.error());
    const std::string language = host->values->selected_language.get();
    const services::GpuSafety safety = services::check_gpu_engine_safety(*app_data, language, host->safety_links);
    // Cards are listed only when neither the setting nor the guard rules them out, so an empty
    // list means either not asked or none found.
    const std::vector<services::VulkanGpu> cards = safety.cpu_forced || safety.whisper_gpu_off
                                                       ? std::vector<services::VulkanGpu>{}
                                                       : host->loaders.list_vulkan_gpus();
    const services::EngineDescription status = services::describe_engine_status(safety, cards);
    services::start_backup_model_download(*host, language);
    // Missing means that neither the resource folder nor the data folder holds the file at its
    // exact size. A download broken off halfway has another size and so counts as missing.
    const bool turbo_missing =
        !services::regular_file_of_size(*resources / "models" / services::kTurboModelName, services::kTurboModelSize) &&
        !services::regular_file_of_size(*app_data / "models" / services::kTurboModelName, services::kTurboModelSize);
    const std::string running = services::windows_engine_state_snapshot().model;
    // All three must hold to leave the graphics card engine alone: it is running, its file is
    // there, and no speed check is pending. If it runs but the check is pending, the inner test is
    // false and the upgrade starts.
    if (status.target == services::EngineTarget::TurboGpu &&
        !(running == "large-v3-turbo" && !turbo_missing && !status.speed_check_pending)) {
        services::start_engine_upgrade(*host, services::UpgradeTarget::turbo_gpu());
        return CommandValue(nullptr);
    }
    const services::ParakeetModel* model = host->loaders.parakeet_model_for_language(language);
    if (model == nullptr || status.fallback != services::EngineTarget::ParakeetCpu) return CommandValue(nullptr);
    // Files alone are not enough. For a model with id "x" the running name must also be
    // "parakeet-x"; with the files present but another engine running, the upgrade still starts.
    if (services::model_files_present(model->files, *app_data / "models" / model->dir) &&
        running == "parakeet-" + model->id) {
        return CommandValue(nullptr);
    }
    services::start_engine_upgrade(*host, services::UpgradeTarget::parakeet_cpu(*model));
    return CommandValue(nullptr);
}

// Every model placed by hand: the models folder, and each model's folder, files and what lies
// there now. `check_again` names the model whose wrong files are set aside; the others are only
// looked at (a digest read once is remembered, so a second look is quick).
CommandResult get_model_hand_road(const CommandContext& context, const OptionalText& language,
                                  const OptionalText& check_again) {
    const auto host = app::engine_host(*context.app);
    auto app_data = host->app_data_dir();
    if (!app_data) return std::unexpected("Failed to get app data dir: " + app_data.error());
    CommandValue models = CommandValue::array();
    for (auto& model : services::hand_placed_models(*app_data, language.value_or("en"))) {
        // An absent `check_again` equals no id, so without a name every model is only looked at.
        // The loop takes a reference because the check works on the same entry that is then
        // written out.
        services::check_hand_placed_model(model, *app_data, check_again == model.id);
        models.push_back(services::to_json(model));
    }
    CommandValue answer = CommandValue::object();
    answer["models_folder"] = (*app_data / "models").string();
    answer["models"] = std::move(models);
    return answer;
}

CommandResult open_models_folder(const CommandContext& context) {
    app::AppHandle& app = *context.app;
    auto app_data = app::engine_host(app)->app_data_dir();
    if (!app_data) return std::unexpected("Failed to get app data dir: " + app_data.error());
    const fs::path folder = *app_data / "models";
    std::error_code error;
    // Created first, so the folder can be opened before any model has been stored.
    fs::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format("Could not open the models folder: {}", error.message()));
    if (auto started = platform::open_with_desktop(*app.platform.processes, folder.string()); !started) {
        return std::unexpected(fmt::format("Could not open the models folder: {}", started.error()));
    }
    return CommandValue(nullptr);
}

}  // namespace

// The names in braces are matched to the handler's parameters by position, so their order and
// number must follow its signature: "deviceName" is third because `device_name` is. The `blocking`
// entries are ones that load models, check files or wait for an engine cell.
std::vector<CommandEntry> engine_management_commands() {
    return {
        blocking(command<OptionalText, OptionalText>("get_model_hand_road", Async, {"language", "checkAgain"},
                                                     get_model_hand_road)),
        command<>("get_windows_engine_status", Sync, {}, get_windows_engine_status),
        blocking(command<OptionalText, OptionalText, OptionalText>(
            "initialize_engine", Async, {"edition", "language", "deviceName"}, initialize_engine)),
        command<>("open_models_folder", Async, {}, open_models_folder),
        command<>("reload_engine_hotwords", Async, {}, reload_engine_hotwords),
        blocking(command<>("retry_windows_engine_download", Async, {}, retry_windows_engine_download)),
        blocking(command<std::string>("set_whisper_language", Async, {"language"}, set_whisper_language)),
        blocking(command<bool>("set_windows_engine_force_cpu", Async, {"forceCpu"}, set_windows_engine_force_cpu)),
    };
}

}  // namespace mt::commands
