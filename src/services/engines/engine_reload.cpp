#include "services/engines/engine_reload.h"

#include "base/logging.h"
#include "services/engines/engine_load.h"
#include "services/engines/state_files.h"
#include "services/engines/whisper_backend_choice.h"
#include "base/text/unicode.h"

#include <chrono>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEngineReloadLogTarget = "marrowtindle_lib::commands::transcription";
constexpr std::string_view kParakeetFolders[] = {"sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8",
                                                 "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8"};

enum class ModelKind { Turbo, Parakeet, Other };

ModelKind classify(const fs::path& model) {
    const std::string name = model.filename().string();
    if (base::text::ascii_lower(name) == kTurboModelName) return ModelKind::Turbo;
    for (const auto folder : kParakeetFolders) {
        if (name == folder) return ModelKind::Parakeet;
    }
    return ModelKind::Other;
}

// Whether the cell, taken within the wait, is empty. A cell still held holds an engine in use.
bool engine_cell_empty(const EngineHost& host) {
    auto held = host.cells.main_engine->try_lock_for(kEngineCellWait, *host.tasks);
    return held && !**held;
}

// The high-accuracy branch: the engine the safety checks still allow, or none.
std::unique_ptr<SpeechEngine> load_high_accuracy(const EngineHost& host, const fs::path& model, ModelKind kind,
                                                 const fs::path& data_folder, const std::string& language,
                                                 std::string& status_text) {
    const GpuSafety safety = check_gpu_engine_safety(data_folder, language, host.safety_links);
    const std::vector<VulkanGpu> cards =
        safety.cpu_forced || safety.whisper_gpu_off ? std::vector<VulkanGpu>{} : host.loaders.list_vulkan_gpus();
    const EngineDescription status = describe_engine_status(safety, cards);
    status_text = status.line;
    whisper_cpu_only() = safety.cpu_forced || status.speed_check_pending || engine_status_reason(safety, cards);

    const bool turbo = status.target == EngineTarget::TurboGpu && kind == ModelKind::Turbo && status.gpu &&
                       !status.speed_check_pending;
    const bool parakeet = kind == ModelKind::Parakeet &&
                          ((status.target == EngineTarget::TurboGpu && status.speed_check_pending &&
                            status.fallback == EngineTarget::ParakeetCpu) ||
                           status.target == EngineTarget::ParakeetCpu);
    if (turbo) {
        auto loaded = load_turbo_whisper(model, *status.gpu, windows_asr_runtime_dir(data_folder), host.loaders);
        if (!loaded) return nullptr;
        record_engine_in_use(kTurboModelName, loaded->backend, loaded->device, loaded->driver);
        return std::move(loaded->engine);
    }
    if (parakeet) {
        const ParakeetModel* row = host.loaders.parakeet_model_for_language(language);
        if (row == nullptr || row->dir != model.filename().string()) return nullptr;
        auto created = host.loaders.create_parakeet_engine(model);
        if (!created) return nullptr;
        record_engine_in_use(created->name, "parakeet-cpu", "cpu");
        return std::move(created->engine);
    }
    return nullptr;
}

std::expected<std::unique_ptr<SpeechEngine>, std::string> load_base_fallback(const EngineHost& host,
                                                                             const fs::path& model,
                                                                             const fs::path& data_folder,
                                                                             const std::string& language,
                                                                             const std::string& status_text) {
    const std::string base_name = base_model_name(language);
    std::vector<fs::path> candidates{data_folder / "models" / base_name};
    if (auto resource = host.values->last_resource_dir.get()) candidates.push_back(*resource / "models" / base_name);
    candidates.push_back(model.parent_path() / base_name);
    fs::path chosen = candidates.front();
    for (const auto& candidate : candidates) {
        if (metadata_readable(candidate)) {
            chosen = candidate;
            break;
        }
    }
    log::warn(kEngineReloadLogTarget, "idle-unload: {} unavailable ({}); reloading {}",
              model.string(), status_text, chosen.string());
    auto loaded = host.loaders.choose_whisper_backend(chosen, whisper_runtime_dir(data_folder));
    if (!loaded) return std::unexpected(fmt::format("Engine reload failed: {}", loaded.error()));
    record_engine_in_use(base_name, loaded->backend, loaded->device, loaded->driver);
    change_reload_config(*host.cells.engine_reload_config,
                         [&](EngineReloadConfig& config) { config.model_path = chosen; });
    return std::move(loaded->engine);
}

}  // namespace

std::expected<LoadedWhisper, std::string> load_turbo_whisper(const fs::path& model, const VulkanGpu& card,
                                                             const fs::path& state_folder,
                                                             const EngineLoaders& loaders) {
    // A file that is not there says nothing about the card: no guard, no off marker.
    if (!metadata_readable(model)) {
        return std::unexpected(EngineError::model_load(fmt::format("Model file not found: {}", model.string())).display());
    }
    WhisperLoadOptions options{"vulkan:" + card.name, "whisper-vulkan-legacy", card.id, true};
    options.driver = card.driver;
    // The state folder is "<app data>/runtime/windows-asr"; the card's decodes are guarded and
    // its flash-attention check remembered in the Whisper folder beside it, as for every model.
    const fs::path whisper_folder = whisper_runtime_dir(state_folder.parent_path().parent_path());
    const VulkanDevice device{card.name, card.free_mb << 20, card.total_mb << 20, card.id, card.driver, card.integrated};
    options.flash_attention =
        loaders.flash_attention_proven && loaders.flash_attention_proven(whisper_folder, model.string(), device);
    options.decode_guard = card_decode_guard(whisper_folder, options.device_label);
    arm_turbo_probe_guard(state_folder, "load");
    auto loaded = loaders.load_whisper(model, options);
    if (loaded) {
        clear_turbo_probe_guard(state_folder);
        return LoadedWhisper{std::move(*loaded), options.backend_label, options.device_label, options.driver};
    }
    const std::string error =
        fmt::format("Graphics card engine failed to load on {}: {}", card.name, loaded.error().display());
    log::warn(kEngineReloadLogTarget, "Speech engine: {}. Using the fallback engine.", error);
    state_files::write(state_folder / "turbo_gpu_disabled", error + "\n");
    clear_turbo_probe_guard(state_folder);
    return std::unexpected(error);
}

std::expected<void, std::string> reload_engine(const EngineHost& host) {
    const EngineCells& cells = host.cells;
    if (!engine_cell_empty(host)) {
        mark_engine_used(host);
        return {};
    }
    std::lock_guard load_lock(*cells.engine_load_lock);
    if (!engine_cell_empty(host)) {
        mark_engine_used(host);
        return {};
    }
    EngineReloadConfig config = reload_config_copy(*cells.engine_reload_config);
    if (!config.model_path) return std::unexpected(std::string(kNoReloadConfig));
    const fs::path model = *config.model_path;
    log::info(kEngineReloadLogTarget, "idle-unload: reloading main engine from {} (lang={})",
              model.string(), config.language.value_or("en"));
    const auto start = std::chrono::steady_clock::now();

    const fs::path data_folder = host.values->last_app_data_dir.get().value_or(model.parent_path().parent_path());
    const std::string language = reload_config_copy(*cells.engine_reload_config).language.value_or("en");

    std::unique_ptr<SpeechEngine> engine;
    const ModelKind kind = classify(model);
    if (kind == ModelKind::Other) {
        auto loaded = host.loaders.choose_whisper_backend(model, whisper_runtime_dir(data_folder));
        if (!loaded) return std::unexpected(fmt::format("Engine reload failed: {}", loaded.error()));
        record_engine_in_use(model.filename().string(), loaded->backend, loaded->device, loaded->driver);
        engine = std::move(loaded->engine);
    } else {
        std::string status_text;
        engine = load_high_accuracy(host, model, kind, data_folder, language, status_text);
        if (!engine) {
            auto base = load_base_fallback(host, model, data_folder, language, status_text);
            if (!base) return std::unexpected(base.error());
            engine = std::move(*base);
        }
    }

    engine->set_language(language);
    if (engine->supports_prompt()) {
        if (auto terms = prompt_terms_from_database(host)) engine->set_prompt_terms(std::move(terms));
    }
    std::shared_ptr<SpeechEngine> previous;
    {
        auto slot = cells.main_engine->lock();
        previous = std::exchange(*slot, std::shared_ptr<SpeechEngine>(std::move(engine)));
    }
    previous.reset();
    mark_engine_used(host);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    log::info(kEngineReloadLogTarget, "idle-unload: engine reloaded in {}ms", elapsed.count());
    return {};
}

void reload_engine_task(const EngineHost& host) {
    auto outcome = reload_engine(host);
    if (!outcome)
        log::warn(kEngineReloadLogTarget, "idle-unload: reload during the take failed: {}",
                  outcome.error());
}

}  // namespace mt::services
