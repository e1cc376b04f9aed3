#pragma once
// Whether a Whisper model runs on the processor or on a Vulkan graphics card, and the crash
// guards around graphics-card work: a small file written before a step that can kill the
// process inside a driver and deleted when the step returns, so that the next start can tell.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/engines/engine_error.h"
#include "services/engines/whisper_engine.h"

namespace mt::services {

using StateFolder = std::optional<std::filesystem::path>;

std::filesystem::path whisper_runtime_dir(const std::filesystem::path& app_data);     // runtime/whisper
std::filesystem::path windows_asr_runtime_dir(const std::filesystem::path& app_data); // runtime/windows-asr

// Set by engine management before a load: the Whisper loads stay on the processor.
std::atomic<bool>& whisper_cpu_only();

// A graphics card of ggml's Vulkan back end (software devices are never listed).
struct VulkanDevice {
    std::string description;
    uint64_t free_bytes = 0;
    uint64_t total_bytes = 0;
    int32_t index = 0;                  // in ggml's Vulkan device list
    std::optional<std::string> driver;  // as the Vulkan driver reports its version
    bool integrated = false;
};

// What the choice needs of the computer and the library; tests give their own.
struct WhisperBackendFacts {
    std::function<bool()> vulkan_runtime_present;
    std::function<std::vector<VulkanDevice>()> vulkan_devices;  // the graphics cards
    std::function<std::expected<std::unique_ptr<WhisperEngine>, EngineError>(const std::string& path,
                                                                             const WhisperLoadOptions& options)>
        load;
    // Whether flash attention is proven for the model on the card (none: it is not).
    std::function<bool(const StateFolder& folder, const std::string& model_path, const VulkanDevice& card)>
        flash_attention_proven;
};
WhisperBackendFacts real_whisper_backend_facts();
// The graphics cards a whisper library lists; software devices only when allowed.
std::vector<VulkanDevice> vulkan_cards_of(const platform::WhisperFunctions& library,
                                          bool allow_software);

// Loads the model on the best Vulkan card unless something says to stay on the processor, and
// falls back to the processor when the card load fails.
std::expected<std::unique_ptr<WhisperEngine>, EngineError> choose_whisper_backend(
    const std::string& model_path, const StateFolder& state_folder, const WhisperBackendFacts& facts);

// True when the Whisper graphics-card path is off for this installation (turning a guard left
// by a load that never returned into the off state first).
bool whisper_gpu_probe_guard(const StateFolder& state_folder);
void clear_whisper_gpu_guard(const StateFolder& state_folder);
// The guard of a model's decodes on a graphics card: the card load's guard file in the Whisper
// state folder `folder`, so that a driver that ends the process during a decode leaves the next
// start on the processor; a decode the card failed turns the card off as a failed load does.
CardDecodeGuard card_decode_guard(const std::filesystem::path& folder, const std::string& device_label);

// The high-accuracy engine's guard of one step ("load", "speed check") of this process.
std::filesystem::path turbo_probe_guard_path(const std::filesystem::path& folder, uint32_t pid);
void arm_turbo_probe_guard(const std::filesystem::path& folder, const std::string& step);
bool write_turbo_probe_guard(const std::filesystem::path& folder, const std::string& step);
void clear_turbo_probe_guard(const std::filesystem::path& folder);
std::vector<std::filesystem::path> find_stale_probe_guards(const std::filesystem::path& folder);
bool force_cpu_marker(const std::filesystem::path& folder);

// The guard halves of the quit sequence: a quit during a step is not a crash, and a quit that
// was called off arms the guard again. The session marker is the shell's part of both.
void clear_probe_guard_on_exit();
void rearm_probe_guard_after_cancelled_exit();

}  // namespace mt::services
