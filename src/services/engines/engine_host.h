#pragma once
// What engine management works with: the cells of the application state it reads and fills,
// the process-wide values it keeps between loads, and the loaders and downloads it calls. The
// running program builds one from its application handle; tests build one over injected
// loaders, a fake clock and simulated cards.

#include "base/guarded.h"
#include "base/task_scheduler.h"
#include "services/engines/engine_error.h"
#include "services/engines/engine_plan.h"
#include "services/engines/engine_status.h"
#include "services/engines/gpu_safety.h"
#include "services/engines/whisper_engine.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

class Database;

// What re-creates the main engine after an idle unload; captured once model_path is present.
struct EngineReloadConfig {
    std::optional<std::filesystem::path> model_path;
    std::optional<std::string> edition;
    std::optional<std::string> language;
};

using EngineSlot = base::Guarded<std::shared_ptr<SpeechEngine>>;
using ReloadConfigSlot = base::Guarded<std::shared_ptr<EngineReloadConfig>>;

// The application state's cells engine management uses.
struct EngineCells {
    base::Cell<EngineSlot> main_engine;
    base::Cell<base::Guarded<std::shared_ptr<Database>>> database;
    base::Cell<base::Guarded<bool>> is_recording;
    base::Cell<std::atomic<uint64_t>> last_engine_use;
    base::Cell<ReloadConfigSlot> engine_reload_config;
    base::Cell<std::mutex> engine_load_lock;
    base::Cell<std::atomic<bool>> idle_unload_disabled;
    base::Cell<std::atomic<bool>> take_finishing;
};

// The values that live for the process (one record in the program, one a test).
struct EngineProcessValues {
    base::Guarded<std::optional<std::filesystem::path>> last_app_data_dir;
    base::Guarded<std::optional<std::filesystem::path>> last_resource_dir;
    base::Guarded<std::string> selected_language{std::string("en")};
    // Held by whoever replaces the main engine for the whole replacement. Only blocking jobs
    // and threads of their own take it, never a worker of the async runtime.
    std::mutex engine_switch_lock;
    std::atomic<bool> backup_download_running{false};
    std::atomic<bool> upgrade_running{false};
    // The upgrade's download has said once that this computer is offline, and its quiet retry
    // is due (one at a time, however often it failed).
    std::atomic<bool> told_offline{false};
    std::atomic<bool> offline_retry_due{false};
    base::Guarded<std::optional<UpgradeTarget>> pending_upgrade_target;
};
EngineProcessValues& program_engine_values();

// A Whisper engine as the backend choice loaded it, with the texts it reports.
struct LoadedWhisper {
    std::unique_ptr<SpeechEngine> engine;
    std::string backend;
    std::string device;
    std::optional<std::string> driver;  // on a graphics card, its driver version
};

// The loaders and downloads, injected. The download tasks and the Parakeet functions belong to
// the model-download side; each member is named as the function it stands for.
struct EngineLoaders {
    std::function<std::expected<LoadedWhisper, std::string>(const std::filesystem::path& model,
                                                            const std::filesystem::path& runtime_dir)>
        choose_whisper_backend;
    // The Whisper load with fixed options (the large model on one card). Opening the library
    // routes its log output into ours first, once per process.
    std::function<std::expected<std::unique_ptr<SpeechEngine>, EngineError>(const std::filesystem::path& model,
                                                                           const WhisperLoadOptions& options)>
        load_whisper;
    // Whether flash attention is proven for a model on a card (flash_attention_proof.h); none:
    // it is not.
    std::function<bool(const StateFolder& folder, const std::string& model_path, const VulkanDevice& card)>
        flash_attention_proven;
    std::function<const ParakeetModel*(std::string_view language)> parakeet_model_for_language;
    std::function<std::expected<ParakeetLoad, std::string>(const std::filesystem::path& folder)>
        create_parakeet_engine;
    // The catalogue digest of a Whisper file; empty when the program knows none.
    std::function<std::string(std::string_view file_name)> catalogue_sha256;
    std::function<std::expected<void, std::string>(const std::string& file_name,
                                                   const std::filesystem::path& destination, bool background)>
        download_speech_engine_task;
    std::function<void(const std::string& language)> download_base_model_task;
    std::function<std::expected<std::filesystem::path, std::string>(
        const std::filesystem::path& app_data_dir, const std::string& label, const UpgradeTarget& target)>
        download_upgrade_files_task;
    // The final event of a download task.
    std::function<void(const std::string& kind, const std::string& label, bool background,
                       const std::expected<void, std::string>& outcome)>
        download_failed_status;
    // A "model-download-progress" report of no download (downloaded 0, no total, no steps,
    // state "downloading"), and the upgrade's "cancelled" event.
    std::function<void(float progress, const std::string& status)> report_download_status;
    std::function<void()> emit_upgrade_cancelled;
    std::function<std::vector<VulkanGpu>()> list_vulkan_gpus;
    std::function<SpeedCheckRun(SpeechEngine& engine)> gpu_speed_check;
    // The dictionary's prompt text from an open connection (the caller holds its lock), and the
    // prompt of the fixed names alone.
    std::function<std::expected<std::string, std::string>(Database& database)> load_prompt_terms;
    std::function<std::string()> fixed_prompt;
};

// The program's loaders over the real libraries, the card listing and the download side.
EngineLoaders program_engine_loaders();

struct EngineHost {
    EngineCells cells;
    EngineProcessValues* values = nullptr;
    EngineLoaders loaders;
    std::shared_ptr<base::TaskScheduler> tasks;  // every wait and tick
    std::function<std::expected<std::filesystem::path, std::string>()> app_data_dir;
    std::function<std::expected<std::filesystem::path, std::string>()> resource_dir;
    GpuSafetyLinks safety_links;
    // The audit log's "engine_init" entry of an edition.
    std::function<void(const std::string& edition)> audit_engine_init;
    // Runs `body` on a thread of its own (downloads hold a thread for hours).
    std::function<void(std::string_view name, std::function<void()> body)> start_thread;
    std::function<uint64_t()> unix_now;  // whole seconds of the system clock, 0 before 1970
    const std::atomic<int>* file_import_state = nullptr;
};

// The configuration's copy (all absent before the first engine start).
EngineReloadConfig reload_config_copy(ReloadConfigSlot& slot);
// Changes the configuration under its lock, creating it first.
void change_reload_config(ReloadConfigSlot& slot, const std::function<void(EngineReloadConfig&)>& change);

// Sets last_engine_use to now.
void mark_engine_used(const EngineHost& host);

}  // namespace mt::services
