#pragma once
// The engine plan carried out: which high-accuracy engine the computer should run, whether its
// files are on disk and sound, and the engine itself once they are.
//
// Names: the engine code keeps the names it was built with; engine management's design names
// the same things otherwise. The map, design name = name here:
//   GpuSafetyVerdict {processor_only, disabled_after_failure, turbo_failed_before,
//     processor_model_available} = GpuSafety {cpu_forced, whisper_gpu_off, turbo_gpu_off,
//     processor_engine_available}
//   EnginePlanStatus {text, card, speed_check_pending, plan, processor_plan}
//     = EngineDescription {line, gpu, speed_check_pending, target, fallback}
//   EnginePlanKind = EngineTarget
//   windows_asr_state_dir = windows_asr_runtime_dir
//   whisper_processor_only = whisper_cpu_only()
//   WhisperEngineError = EngineError
//   engine_line_label = record_engine_in_use
//   decode_offline = decode_piece

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "services/engines/engine_status.h"
#include "services/engines/model_files.h"
#include "services/engines/parakeet_models.h"
#include "services/engines/speech_engine.h"

namespace mt::services {

struct EngineLoaders;

using EnginePlanKind = EngineTarget;

inline constexpr std::string_view kTurboModelName = "ggml-large-v3-turbo.bin";
inline constexpr std::string_view kTurboModelStem = "ggml-large-v3-turbo";
inline constexpr uint64_t kTurboModelSize = 1'624'555'275;

// The high-accuracy engine an upgrade prepares: the large Whisper model on a card (no model),
// or a Parakeet model of the program's table on the processor.
struct UpgradeTarget {
    const ParakeetModel* parakeet = nullptr;

    static UpgradeTarget turbo_gpu() { return {}; }
    static UpgradeTarget parakeet_cpu(const ParakeetModel& model) { return {&model}; }
    bool is_turbo() const { return parakeet == nullptr; }
    EnginePlanKind kind() const { return is_turbo() ? EngineTarget::TurboGpu : EngineTarget::ParakeetCpu; }
};
// Two Parakeet targets are equal when their models are equal field by field.
bool operator==(const UpgradeTarget& a, const UpgradeTarget& b);
// "TurboGpu", or "ParakeetCpu(ParakeetModel { id: "v2", ... })".
std::string debug_text(const UpgradeTarget& target);
std::string debug_text(const ParakeetModel& model);
// The text in double quotes with the usual escapes.
std::string debug_quoted(std::string_view text);

struct LoadedEngine {
    std::filesystem::path model_path;
    std::string label;
    std::string model_name;
    std::string backend;
    std::string device;
    std::string device_description;
    std::unique_ptr<SpeechEngine> engine;
    double warmup_secs = 0;
    std::optional<std::string> driver;  // on a graphics card, its driver version
};

struct PlanReady {
    LoadedEngine loaded;
};
struct PlanNeedsFiles {
    UpgradeTarget target;
};
struct PlanBase {
    std::string reason;
};
using EnginePlan = std::variant<PlanReady, PlanNeedsFiles, PlanBase>;

// "{name} ({total} MB, integrated|discrete[, driver {version}])".
std::string gpu_description(const VulkanGpu& card);
// Removes "turbo_gpu_disabled" (ignoring errors) and this process's probe guard.
void clear_turbo_off_state(const std::filesystem::path& state_folder);

// Checks the planned engine's files and loads it. Blocking; never fails as a call: it may
// delete a damaged model file (only inside the application data folder) and the off marker.
EnginePlan plan_engine(EnginePlanKind kind, const std::optional<VulkanGpu>& card, std::string_view language,
                       const std::filesystem::path& resource_dir, const std::filesystem::path& app_data_dir,
                       const EngineLoaders& loaders);

// Whether the path's metadata can be read (something is there, links followed).
bool metadata_readable(const std::filesystem::path& path);
// A regular file (not a folder, not a link) of exactly `size` bytes.
bool regular_file_of_size(const std::filesystem::path& path, uint64_t size);

// The language counts as English when it is exactly "en" in any letter case.
bool is_english_language(std::string_view language);
// The base model of the language: "ggml-base.en.bin" or "ggml-base.bin".
std::string base_model_name(std::string_view language);

}  // namespace mt::services
