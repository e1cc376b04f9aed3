#include "app/engine_wiring.h"

#include "app/file_import_state.h"
#include "app/logging.h"
#include "app/thread_name.h"
#include "commands/dictionary_links.h"
#include "platform/posix/thread_start.h"
#include "services/correction/prompt_terms.h"
#include "services/dictionary/recognition_context.h"
#include "services/engines/whisper_backend_choice.h"
#include "services/history/audit_chain.h"
#include "services/process_alive.h"

#include <fmt/format.h>

namespace mt::app {
namespace {

namespace fs = std::filesystem;
using services::EngineLoaders;

constexpr std::string_view kLogTarget = "marrowtindle_lib::commands::transcription";

// A "model-download-progress" record without a download: nothing on disk, no total, no steps.
nlohmann::ordered_json progress_record(float progress, const std::string& status) {
    nlohmann::ordered_json record;
    record["progress"] = progress;
    record["downloaded_bytes"] = 0;
    record["total_bytes"] = nullptr;
    record["status"] = status;
    return record;
}

// Sends the record with its keys in order (the page host keeps them; a failure is dropped).
void emit_ordered(AppHandle& app, std::string_view event, const nlohmann::ordered_json& payload) {
    if (app.pages) app.pages->emit(event, payload);
}

}  // namespace

EngineLoaders program_engine_loaders(AppHandle& app) {
    EngineLoaders loaders;
    loaders.choose_whisper_backend = [](const fs::path& model, const fs::path& runtime_dir)
        -> std::expected<services::LoadedWhisper, std::string> {
        auto loaded = services::choose_whisper_backend(model.string(), runtime_dir,
                                                       services::real_whisper_backend_facts());
        if (!loaded) return std::unexpected(loaded.error().display());
        std::string backend = (*loaded)->model_name();
        std::string device = (*loaded)->device_label();
        return services::LoadedWhisper{std::move(*loaded), std::move(backend), std::move(device)};
    };
    loaders.load_whisper = [](const fs::path& model, const services::WhisperLoadOptions& options)
        -> std::expected<std::unique_ptr<services::SpeechEngine>, services::EngineError> {
        auto loaded = services::WhisperEngine::load(model.string(), options);
        if (!loaded) return std::unexpected(loaded.error());
        return std::unique_ptr<services::SpeechEngine>(std::move(*loaded));
    };
    loaders.sha256_file_hex = [](const fs::path& path) { return services::sha256_file_hex(path); };
    // The model-download side fills the next five: its Parakeet table and engine creation, its
    // catalogue digests and its download tasks. Until then no language has a processor engine,
    // no digest is known and every download answers that downloads are not available.
    loaders.parakeet_model_for_language = [](std::string_view) -> const services::ParakeetModel* {
        return nullptr;
    };
    loaders.create_parakeet_engine = [](const fs::path& folder)
        -> std::expected<services::ParakeetLoad, std::string> {
        return std::unexpected(fmt::format("Not a known processor engine folder: {}", folder.string()));
    };
    loaders.catalogue_sha256 = [](std::string_view) { return std::string(); };
    loaders.download_speech_engine_task = [](const std::string& name, const fs::path& destination, bool) {
        return services::download_model_file(name, destination, {}, 1'000'000, "");
    };
    loaders.download_base_model_task = [](const std::string& language) {
        const std::string name = services::base_model_name(language);
        log::warn(kLogTarget, "Windows engine: could not cache fallback model {}: {}", name,
                  services::kDownloadsUnavailable);
    };
    loaders.download_upgrade_files_task = [](const fs::path&, const std::string&, const services::UpgradeTarget&)
        -> std::expected<fs::path, std::string> {
        return std::unexpected(std::string(services::kDownloadsUnavailable));
    };
    AppHandle* handle = &app;
    loaders.download_failed_status = [handle](const std::string& kind, const std::string& label, bool background,
                                              const std::expected<void, std::string>& outcome) {
        services::download_failed_status(
            [handle](std::string_view event, const nlohmann::ordered_json& payload) {
                emit_ordered(*handle, event, payload);
            },
            kind, label, background, outcome);
    };
    loaders.report_download_status = [handle](float progress, const std::string& status) {
        auto record = progress_record(progress, status);
        record["background"] = false;
        record["state"] = "downloading";
        emit_ordered(*handle, "model-download-progress", record);
    };
    loaders.emit_upgrade_cancelled = [handle] {
        auto record = progress_record(-1, "");
        record["kind"] = "speech-engine-upgrade";
        record["background"] = true;
        record["state"] = "cancelled";
        emit_ordered(*handle, "model-download-progress", record);
    };
    loaders.list_vulkan_gpus = [] { return services::list_vulkan_gpus(); };
    loaders.gpu_speed_check = [](services::SpeechEngine& engine) { return services::gpu_speed_check(engine); };
    loaders.load_prompt_terms = [](services::Database& database) {
        return services::dictionary::read_prompt_terms(database);
    };
    loaders.fixed_prompt = [] { return services::correction::build_recognition_prompt({}); };
    return loaders;
}

std::shared_ptr<services::EngineHost> engine_host(AppHandle& app) {
    auto host = std::make_shared<services::EngineHost>();
    const auto& state = *app.state;
    host->cells = {state.main_engine,   state.database,           state.is_recording,
                   state.last_engine_use, state.engine_reload_config, state.engine_load_lock,
                   state.idle_unload_disabled, state.take_finishing};
    host->values = &services::program_engine_values();
    host->loaders = program_engine_loaders(app);
    host->tasks = make_runtime_scheduler(*app.runtime, *app.platform.clock);
    AppHandle* handle = &app;
    host->app_data_dir = [handle] { return handle->app_data_dir(); };
    host->resource_dir = [handle]() -> std::expected<fs::path, std::string> {
        auto executable = handle->platform.processes->current_executable();
        if (!executable) return std::unexpected(executable.error());
        return executable->parent_path();
    };
    const auto parakeet_for = host->loaders.parakeet_model_for_language;
    host->safety_links = {
        [](uint32_t pid) { return services::process_alive(pid); },
        [parakeet_for](std::string_view language) { return parakeet_for(language) != nullptr; },
    };
    auto with_database = commands::dictionary_links(app).with_database;
    host->audit_engine_init = [with_database](const std::string& edition) {
        services::append_audit_entry(with_database, {"engine_init", edition, "none", std::nullopt, std::nullopt});
    };
    host->start_thread = [](std::string_view name, std::function<void()> body) {
        platform::start_thread([name = std::string(name), body = std::move(body)] {
            set_current_thread_name(name);
            body();
        }).detach();
    };
    host->unix_now = [handle]() -> uint64_t {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 handle->platform.clock->system_now().time_since_epoch())
                                 .count();
        return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
    };
    host->file_import_state = &file_import_state;
    return host;
}

}  // namespace mt::app
