#pragma once
// The engine status the main window shows: which engine runs on which device and what the
// high-accuracy engine is doing; the computer's Vulkan graphics cards; and the rules that turn
// the graphics-card safety and the card list into one status line and a planned target.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/engines/gpu_safety.h"
#include "services/engines/whisper_backend_choice.h"

namespace mt::services {

inline constexpr uint64_t kTurboMinimumVramMb = 3800;

struct BackendStatus {
    bool supported = true;
    bool ready = false;
    bool uses_gpu = false;
    std::optional<std::string> gpu_name;
    std::optional<std::string> gpu_driver;  // the card's driver version, when it tells
    std::string model;
    bool force_cpu = false;
    bool turbo_eligible = false;
    std::string upgrade_target;
    std::string upgrade_state = "idle";
    float upgrade_progress = 0;
    uint64_t upgrade_downloaded_bytes = 0;
    std::optional<uint64_t> upgrade_total_bytes;
    std::optional<std::string> upgrade_error;
    std::string reason;
    bool gpu_too_slow = false;
    bool gpu_stopped_loading = false;
    std::string engine_line;
};
nlohmann::ordered_json to_json(const BackendStatus& status);

// A copy of the stored record, or the initial record when nothing was stored yet.
BackendStatus windows_engine_state_snapshot();
// Changes the stored record under its lock (filled with the initial record first).
void update_windows_engine_state(const std::function<void(BackendStatus&)>& change);
void mark_engine_downloading(float fraction, uint64_t downloaded_bytes, std::optional<uint64_t> total_bytes);
void record_engine_in_use(std::string_view model_name, std::string_view backend_label, std::string_view device_label,
                         const std::optional<std::string>& driver = std::nullopt);

struct VulkanGpu {
    int32_t id = 0;
    std::string name;
    uint64_t total_mb = 0;
    uint64_t free_mb = 0;
    bool integrated = false;
    std::optional<std::string> driver;
};
std::string debug_text(const VulkanGpu& gpu);

// The display-adapter facts a driver version is looked up in (on Windows, the adapter class
// keys "0000" to "0031" with their DriverDesc and DriverVersion).
struct DisplayAdapterEntry {
    std::string driver_desc;
    std::optional<std::string> driver_version;
};

struct VulkanListingFacts {
    bool runtime_present = false;
    std::vector<VulkanDevice> devices;
    // Device kinds from the back end's registry, true for integrated; none without a registry,
    // and a device the registry lacks has no kind.
    std::optional<std::vector<std::optional<bool>>> integrated_kinds;
    std::vector<DisplayAdapterEntry> adapters;
};
VulkanListingFacts real_vulkan_listing_facts();
std::vector<VulkanGpu> list_vulkan_gpus(const VulkanListingFacts& facts);
std::vector<VulkanGpu> list_vulkan_gpus();

enum class EngineTarget { Base = 0, TurboGpu = 1, ParakeetCpu = 2 };
std::string_view target_name(EngineTarget target);

struct EngineDescription {
    std::string line;
    std::optional<VulkanGpu> gpu;
    bool speed_check_pending = false;
    EngineTarget target = EngineTarget::Base;
    EngineTarget fallback = EngineTarget::Base;
};

std::string gpu_device_key(const VulkanGpu& gpu);
EngineDescription describe_engine_status(const GpuSafety& safety, const std::vector<VulkanGpu>& gpus);
std::optional<std::string> engine_status_reason(const GpuSafety& safety, const std::vector<VulkanGpu>& gpus);

}  // namespace mt::services
