#include "services/engines/engine_load.h"

#include "base/logging.h"
#include "services/engines/engine_upgrade.h"
#include "services/engines/state_files.h"
#include "services/engines/whisper_backend_choice.h"
#include "base/text/unicode.h"

#include <chrono>
#include <exception>
#include <mutex>

#include <fmt/format.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEngineLoadLogTarget = "marrowtindle_lib::commands::transcription";
constexpr std::string_view kLoadingStatus = "Loading speech engine...";

std::string devices_text(const std::vector<VulkanGpu>& cards) {
    std::string out = "[";
    for (std::size_t i = 0; i < cards.size(); ++i) out += (i ? ", " : "") + debug_text(cards[i]);
    return out + "]";
}

bool stopped_loading_marker(const fs::path& state_folder) {
    const auto text = state_files::read(state_folder / "turbo_gpu_disabled");
    return text && base::text::trim_white_space(*text) == kStoppedTwiceText;
}

struct Decision {
    EnginePlanKind load_now = EngineTarget::Base;
    bool upgrade_later = false;
};

Decision decide(const EngineDescription& status) {
    if (status.target == EngineTarget::TurboGpu) {
        if (status.speed_check_pending) return {status.fallback, true};
        return {EngineTarget::TurboGpu, false};
    }
    return {status.target, false};
}

std::expected<LoadedMainEngine, std::string> base_fallback(const EngineHost& host, const std::string& edition,
                                                           const std::string& language,
                                                           const EngineDescription& status, const Decision& decision,
                                                           const std::optional<UpgradeTarget>& needs_download) {
    const auto start = std::chrono::steady_clock::now();
    auto loaded = ensure_base_model(host, edition, language, true);
    if (!loaded) {
        const std::string first = loaded.error();
        log::warn(kEngineLoadLogTarget,
                  "{} engine: base model unavailable ({}); trying any cached Whisper model",
                  edition, first);
        // Without an eligible card the large model is not fetched: it could not serve here.
        const bool large_model_can_run = status.target == EngineTarget::TurboGpu;
        loaded = ensure_base_model(host, edition, language, false, large_model_can_run);
        // The same cause twice (both downloads failed alike) is told once; so is the first
        // cause when the loose form had nothing cached and could not download.
        if (!loaded && (loaded.error() == first || loaded.error() == kNoCachedWhisperModel)) {
            return std::unexpected(first);
        }
        if (!loaded) return std::unexpected(fmt::format("{}; {}", first, loaded.error()));
    }
    const BackendStatus snapshot = windows_engine_state_snapshot();
    const std::string device = snapshot.uses_gpu ? fmt::format("Vulkan {}", snapshot.gpu_name.value_or("")) : "CPU";
    const double warmup = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string reason = decision.load_now == EngineTarget::Base
                                   ? status.line
                                   : "standard engine while the planned one is prepared; " + status.line;
    record_engine_line(whisper_engine_text(loaded->model_path), device, warmup, reason);
    if (decision.upgrade_later) start_engine_upgrade(host, UpgradeTarget::turbo_gpu());
    if (needs_download) start_engine_upgrade(host, *needs_download);
    return loaded;
}

}  // namespace

std::string whisper_engine_text(const fs::path& model_path) {
    std::string name = model_path.string();
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    while (name.starts_with("ggml-")) name.erase(0, 5);
    while (name.ends_with(".bin")) name.erase(name.size() - 4);
    return "whisper-" + (name.empty() ? std::string("base") : name);
}

std::expected<LoadedMainEngine, std::string> load_main_engine(const EngineHost& host, const std::string& edition,
                                                              const std::string& language) {
    auto app_data = host.app_data_dir();
    if (!app_data) return std::unexpected("Failed to get app data dir: " + app_data.error());
    auto resources = host.resource_dir();
    if (!resources) return std::unexpected("Failed to get resource dir: " + resources.error());
    host.values->last_app_data_dir.set(*app_data);
    host.values->last_resource_dir.set(*resources);
    host.values->selected_language.set(language);

    const fs::path state_folder = windows_asr_runtime_dir(*app_data);
    if (auto old = remove_backend_state(state_folder)) {
        std::string flat = *old;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        log::info(kEngineLoadLogTarget,
                  "Speech engine: removed the pre-1.6.85 sidecar backend state ({})", flat);
    }
    const GpuSafety safety = check_gpu_engine_safety(*app_data, language, host.safety_links);
    const std::vector<VulkanGpu> cards =
        safety.cpu_forced || safety.whisper_gpu_off ? std::vector<VulkanGpu>{} : host.loaders.list_vulkan_gpus();
    const EngineDescription status = describe_engine_status(safety, cards);
    const auto too_slow = engine_status_reason(safety, cards);
    whisper_cpu_only() = safety.cpu_forced || status.speed_check_pending || too_slow.has_value();
    log::info(kEngineLoadLogTarget,
              "{} engine plan for this computer: {} ({}); processor engine {}; devices: {}", edition,
              target_name(status.target), status.line, target_name(status.fallback),
              devices_text(cards));

    const bool force_cpu = force_cpu_marker(state_folder);
    const bool stopped_loading = stopped_loading_marker(state_folder);
    update_windows_engine_state([&](BackendStatus& state) {
        state.supported = true;
        state.force_cpu = force_cpu;
        state.turbo_eligible = status.target == EngineTarget::TurboGpu;
        state.gpu_too_slow = too_slow.has_value();
        state.gpu_stopped_loading = stopped_loading;
        state.reason = status.line;
        if (state.upgrade_state != "downloading") {
            state.upgrade_state = "idle";
            state.upgrade_target.clear();
            state.upgrade_error.reset();
        }
    });

    const Decision decision = decide(status);
    std::optional<UpgradeTarget> needs_download;
    if (decision.load_now == EngineTarget::Base) {
        return base_fallback(host, edition, language, status, decision, needs_download);
    }
    host.loaders.report_download_status(-1, std::string(kLoadingStatus));
    EnginePlan plan;
    try {
        plan = plan_engine(decision.load_now, status.gpu, language, *resources, *app_data, host.loaders);
    } catch (const std::exception& failure) {
        return std::unexpected(fmt::format("Engine load task failed: {}", failure.what()));
    }
    if (auto* base = std::get_if<PlanBase>(&plan)) {
        update_windows_engine_state([&](BackendStatus& state) {
            state.upgrade_state = "failed";
            state.upgrade_target = decision.load_now == EngineTarget::TurboGpu ? "gpu" : "cpu";
            state.upgrade_error = base->reason;
        });
        return base_fallback(host, edition, language, status, decision, needs_download);
    }
    if (auto* files = std::get_if<PlanNeedsFiles>(&plan)) {
        needs_download = files->target;
        return base_fallback(host, edition, language, status, decision, needs_download);
    }
    LoadedEngine& loaded = std::get<PlanReady>(plan).loaded;
    record_engine_in_use(loaded.model_name, loaded.backend, loaded.device, loaded.driver);
    if (loaded.model_name == kTurboModelName) reset_turbo_strikes(state_folder);
    loaded.engine->set_language(language);
    loaded.engine->set_prompt_terms(prompt_terms_from_database(host));
    record_engine_line(loaded.model_name, loaded.device_description, loaded.warmup_secs, status.line);
    start_backup_model_download(host, language);
    if (decision.upgrade_later) start_engine_upgrade(host, UpgradeTarget::turbo_gpu());
    return LoadedMainEngine{loaded.model_path.string(), std::move(loaded.engine), loaded.label};
}

std::shared_ptr<SpeechEngine> swap_in_engine_when_idle(const EngineHost& host, std::unique_ptr<SpeechEngine> engine,
                                                       const fs::path& model_path) {
    const EngineCells& cells = host.cells;
    while (true) {
        {
            std::lock_guard load_lock(*cells.engine_load_lock);
            auto slot = cells.main_engine->lock();
            if (!cells.is_recording->get()) {
                auto previous = std::exchange(*slot, std::shared_ptr<SpeechEngine>(std::move(engine)));
                change_reload_config(*cells.engine_reload_config,
                                     [&](EngineReloadConfig& config) { config.model_path = model_path; });
                return previous;
            }
        }
        host.tasks->sleep_for(kRecordingPoll);
    }
}

void wait_until_not_recording(const EngineHost& host) {
    while (host.cells.is_recording->get()) host.tasks->sleep_for(kRecordingPoll);
}

void record_engine_line(const std::string& engine, const std::string& device, double warmup_secs,
                        const std::string& reason) {
    log::info(kEngineLoadLogTarget, "Engine: {} on {}, warm-up {:.1f} s (reason: {})", engine,
              device, warmup_secs, reason);
    update_windows_engine_state([&](BackendStatus& state) {
        state.engine_line = fmt::format("{} on {}, warm-up {:.1f} s ({})", engine, device, warmup_secs, reason);
    });
}

std::optional<std::string> prompt_terms_from_database(const EngineHost& host) {
    auto slot = host.cells.database->lock();
    if (!*slot) return std::nullopt;
    auto terms = host.loaders.load_prompt_terms(**slot);
    if (!terms) return std::nullopt;
    return std::move(*terms);
}

void start_backup_model_download(const EngineHost& host, const std::string& language) {
    if (host.values->backup_download_running.exchange(true)) return;
    host.start_thread("backup-download", [host, language] {
        host.loaders.download_base_model_task(language);
        host.values->backup_download_running = false;
    });
}

}  // namespace mt::services
