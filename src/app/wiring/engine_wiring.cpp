/*
 * Joins engine management to the running program by filling tables of callbacks. engine_host
 * gathers the state cells, process-wide values, folders, clock and scheduler, and takes its
 * loaders from program_engine_loaders, which in turn makes one set of download services for its
 * download callbacks. Filling the tables loads and downloads nothing: that work starts when a
 * callback is called. Several callbacks keep the plain address of app, so app must outlive the
 * tables and whatever still runs from them.
 */
#include "app/wiring/engine_wiring.h"

#include "services/session/file_import_state.h"
#include "app/runtime/runtime_scheduler.h"
#include "base/logging.h"
#include "platform/clock.h"
#include "platform/posix/thread_name.h"
#include "app/wiring/dictionary_wiring.h"
#include "platform/posix/thread_start.h"
#include "services/correction/prompt_terms.h"
#include "services/dictionary/recognition_context.h"
#include "services/engines/flash_attention_proof.h"
#include "services/engines/download_progress.h"
#include "services/engines/download_tasks.h"
#include "services/engines/model_catalog.h"
#include "services/engines/parakeet_models.h"
#include "services/engines/whisper_backend_choice.h"
#include "services/history/audit_chain.h"
#include "services/process_alive.h"

#include <fmt/format.h>

namespace mt::app {
namespace {

namespace fs = std::filesystem;
using services::EngineLoaders;

}  // namespace

// The scheduler lives as long as the services that point at it.
std::shared_ptr<services::DownloadServices> program_download_services(AppHandle& app) {
    struct Owned {
        std::shared_ptr<base::TaskScheduler> tasks;
        services::DownloadServices services;
    };
    // The services hold only a plain pointer to the scheduler, so both are put into one shared
    // object.
    auto owned = std::make_shared<Owned>();
    owned->tasks = make_runtime_scheduler(*app.runtime, *app.platform.clock);
    AppHandle* handle = &app;
    owned->services.emit = [handle](std::string_view event, const nlohmann::ordered_json& payload) {
        handle->emit_ordered(event, payload);
    };
    owned->services.tasks = owned->tasks.get();
    // This shared pointer points at the services member but shares ownership of the whole Owned
    // object. A callback that holds a copy therefore keeps the scheduler alive too.
    return std::shared_ptr<services::DownloadServices>(owned, &owned->services);
}

EngineLoaders program_engine_loaders(AppHandle& app) {
    EngineLoaders loaders;
    loaders.choose_whisper_backend = [](const fs::path& model, const fs::path& runtime_dir)
        -> std::expected<services::LoadedWhisper, std::string> {
        auto loaded = services::choose_whisper_backend(model.string(), runtime_dir,
                                                       services::real_whisper_backend_facts());
        if (!loaded) return std::unexpected(loaded.error().display());
        // The names are read before the engine is moved. The braces below are evaluated left to
        // right, so reading them there would go through a pointer that has already been moved
        // from.
        std::string backend = (*loaded)->model_name();
        std::string device = (*loaded)->device_label();
        std::optional<std::string> driver = (*loaded)->card_driver();
        return services::LoadedWhisper{std::move(*loaded), std::move(backend), std::move(device), std::move(driver)};
    };
    loaders.load_whisper = [](const fs::path& model, const services::WhisperLoadOptions& options)
        -> std::expected<std::unique_ptr<services::SpeechEngine>, services::EngineError> {
        auto loaded = services::WhisperEngine::load(model.string(), options);
        if (!loaded) return std::unexpected(loaded.error());
        return std::unique_ptr<services::SpeechEngine>(std::move(*loaded));
    };
    loaders.flash_attention_proven = services::flash_attention_proven;
    loaders.parakeet_model_for_language = [](std::string_view language) {
        return services::parakeet_model_for_language(language);
    };
    loaders.create_parakeet_engine = [](const fs::path& folder) {
        return services::create_parakeet_engine(folder);
    };
    loaders.catalogue_sha256 = [](std::string_view file_name) {
        const auto entry = services::whisper_catalog_entry(file_name);
        // A file name the catalogue does not list gives an empty string rather than an error, so
        // the caller has to tell the two apart.
        return entry ? entry->sha256 : std::string();
    };
    // One set of services for the download callbacks. Each captures its own shared pointer, so the
    // services stay alive after this function returns and for as long as one of the callbacks
    // exists.
    const auto downloads = program_download_services(app);
    loaders.download_speech_engine_task = [downloads](const std::string& name,
                                                      const fs::path& destination, bool background) {
        return services::download_speech_engine_task(name, destination, *downloads, background);
    };
    AppHandle* handle = &app;
    loaders.download_base_model_task = [downloads, handle](const std::string& language) {
        // The data folder is asked for when the download is called for, not when the loaders are
        // built, and the answer is passed on unchecked for the task to handle.
        services::download_base_model_task(*downloads, handle->app_data_dir(), language);
    };
    loaders.download_upgrade_files_task = [downloads](const fs::path& app_data_dir,
                                                      const std::string& label,
                                                      const services::UpgradeTarget& target) {
        return services::download_upgrade_files_task(app_data_dir, label, target.parakeet,
                                                     *downloads);
    };
    loaders.download_failed_status = [downloads](const std::string& kind, const std::string& label,
                                                 bool background,
                                                 const std::expected<void, std::string>& outcome) {
        services::download_failed_status(downloads->emit, kind, label, background, outcome);
    };
    loaders.report_download_status = [downloads](float progress, const std::string& status) {
        services::report_download_status(*downloads, progress, 0, std::nullopt, status, std::nullopt,
                                         "downloading");
    };
    loaders.emit_upgrade_cancelled = [downloads] {
        services::ModelDownloadProgress record;
        // A cancellation travels as a progress record of its own, marked by the state and by a
        // progress below zero.
        record.progress = -1;
        record.kind = "speech-engine-upgrade";
        record.background = true;
        record.state = "cancelled";
        services::emit_model_download_progress(*downloads, record);
    };
    loaders.list_vulkan_gpus = [] { return services::list_vulkan_gpus(); };
    loaders.gpu_speed_check = [](services::SpeechEngine& engine) { return services::gpu_speed_check(engine); };
    loaders.load_prompt_terms = [](services::Database& database) {
        return services::dictionary::read_prompt_terms(database);
    };
    // Built from an empty list of terms, so unlike load_prompt_terms it needs no database.
    loaders.fixed_prompt = [] { return services::correction::build_recognition_prompt({}); };
    return loaders;
}

std::shared_ptr<services::EngineHost> engine_host(AppHandle& app) {
    auto host = std::make_shared<services::EngineHost>();
    const auto& state = *app.state;
    // Filled by position, so the order here must follow the order of the members in the struct.
    // Two cells of the same type could be swapped without the compiler noticing.
    host->cells = {state.main_engine,   state.database,           state.is_recording,
                   state.last_engine_use, state.engine_reload_config, state.engine_load_lock,
                   state.idle_unload_disabled, state.take_finishing};
    // The address of the process-wide values, not a copy: hosts made by separate calls work on the
    // same ones.
    host->values = &services::program_engine_values();
    host->loaders = program_engine_loaders(app);
    // A second scheduler beside the one inside the download services; both use the same runtime
    // and clock.
    host->tasks = make_runtime_scheduler(*app.runtime, *app.platform.clock);
    AppHandle* handle = &app;
    host->app_data_dir = [handle] { return handle->app_data_dir(); };
    // Resources are looked for beside the program: an executable at /opt/tool/bin/app gives
    // /opt/tool/bin. If the executable's path cannot be found, that error is returned.
    host->resource_dir = [handle]() -> std::expected<fs::path, std::string> {
        auto executable = handle->platform.processes->current_executable();
        if (!executable) return std::unexpected(executable.error());
        return executable->parent_path();
    };
    // Copied out of the loaders so that the safety link below owns its function and does not point
    // back into the host that holds it.
    const auto parakeet_for = host->loaders.parakeet_model_for_language;
    host->safety_links = {
        [](uint32_t pid) { return services::process_alive(pid); },
        [parakeet_for](std::string_view language) { return parakeet_for(language) != nullptr; },
    };
    // Only the database link is kept from the temporary set of links. It captures the cell and not
    // app, so the audit callback does not depend on the address of app.
    auto with_database = dictionary_links(app).with_database;
    host->audit_engine_init = [with_database](const std::string& edition) {
        services::append_audit_entry(with_database, {"engine_init", edition, "none", std::nullopt, std::nullopt});
    };
    // The name arrives as a view and is copied into the closure, because the new thread may still
    // need it after this call has returned. The name is set inside the thread since it applies to
    // the thread that sets it. The thread is detached, so nothing can join it, and the body must
    // itself keep alive whatever it uses.
    host->start_thread = [](std::string_view name, std::function<void()> body) {
        platform::start_thread([name = std::string(name), body = std::move(body)] {
            platform::set_current_thread_name(name);
            body();
        }).detach();
    };
    host->unix_now = [handle] { return platform::unix_seconds(*handle->platform.clock); };
    // The same object that transcribe_file switches between running and idle. Sharing its address
    // lets the host see the current value.
    host->file_import_state = &services::file_import_state;
    return host;
}

}  // namespace mt::app
