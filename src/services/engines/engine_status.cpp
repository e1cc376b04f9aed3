/*
 * Keeps one process-wide record of which speech engine runs and how an upgrade is going, and works
 * out which engine should run from the computer's cards. Writers change the record through
 * update_windows_engine_state, and readers get a copy that to_json turns into JSON. The planning
 * part leaves that record alone: list_vulkan_gpus turns the gathered facts into cards, and
 * describe_engine_status weighs them against the safety facts to give a status line, a target and
 * a fallback.
 */
#include "services/engines/engine_status.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/whisper_library.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::string_view kEngineStatusLogTarget = "marrowtindle_lib::services::speech_engine";
constexpr std::size_t kAdapterSubkeys = 32;

std::mutex g_state_mutex;
std::optional<BackendStatus> g_state;

// Picks the discrete card with the most total memory, leaving out integrated ones whatever their
// size and those below kTurboMinimumVramMb. With cards of 8192 and 12288 MB the second wins. On
// equal totals more free memory decides, and if that is equal too, the later card in the list
// wins.
std::optional<VulkanGpu> eligible_gpu(const std::vector<VulkanGpu>& gpus) {
    const VulkanGpu* best = nullptr;
    for (const auto& gpu : gpus) {
        if (gpu.integrated || gpu.total_mb < kTurboMinimumVramMb) continue;
        if (best == nullptr || gpu.total_mb > best->total_mb ||
            (gpu.total_mb == best->total_mb && gpu.free_mb >= best->free_mb)) {
            best = &gpu;
        }
    }
    return best ? std::optional<VulkanGpu>(*best) : std::nullopt;
}

}  // namespace

// Empty optionals are written as null, so every key is present in each object, and ordered_json
// keeps the keys in the order they are assigned here.
nlohmann::ordered_json to_json(const BackendStatus& s) {
    nlohmann::ordered_json json;
    json["supported"] = s.supported;
    json["ready"] = s.ready;
    json["uses_gpu"] = s.uses_gpu;
    json["gpu_name"] = s.gpu_name ? nlohmann::ordered_json(*s.gpu_name) : nlohmann::ordered_json(nullptr);
    json["gpu_driver"] = s.gpu_driver ? nlohmann::ordered_json(*s.gpu_driver) : nlohmann::ordered_json(nullptr);
    json["model"] = s.model;
    json["force_cpu"] = s.force_cpu;
    json["turbo_eligible"] = s.turbo_eligible;
    json["upgrade_target"] = s.upgrade_target;
    json["upgrade_state"] = s.upgrade_state;
    json["upgrade_progress"] = s.upgrade_progress;
    json["upgrade_downloaded_bytes"] = s.upgrade_downloaded_bytes;
    json["upgrade_total_bytes"] = s.upgrade_total_bytes ? nlohmann::ordered_json(*s.upgrade_total_bytes) : nlohmann::ordered_json(nullptr);
    json["upgrade_error"] = s.upgrade_error ? nlohmann::ordered_json(*s.upgrade_error) : nlohmann::ordered_json(nullptr);
    json["reason"] = s.reason;
    json["gpu_too_slow"] = s.gpu_too_slow;
    json["gpu_stopped_loading"] = s.gpu_stopped_loading;
    json["engine_line"] = s.engine_line;
    return json;
}

BackendStatus windows_engine_state_snapshot() {
    std::lock_guard lock(g_state_mutex);
    return g_state.value_or(BackendStatus{});
}

// The callback runs with the mutex held, and std::mutex is not recursive, so it must not call this
// function or windows_engine_state_snapshot.
void update_windows_engine_state(const std::function<void(BackendStatus&)>& change) {
    std::lock_guard lock(g_state_mutex);
    if (!g_state) g_state = BackendStatus{};
    change(*g_state);
}

void mark_engine_downloading(float fraction, uint64_t downloaded_bytes, std::optional<uint64_t> total_bytes) {
    update_windows_engine_state([&](BackendStatus& s) {
        s.upgrade_state = "downloading";
        // A negative fraction means no news and keeps the last progress, as do zero bytes and an
        // absent total below. A fraction of 1.2 is stored as 1.
        if (fraction >= 0.0f) s.upgrade_progress = std::min(fraction, 1.0f);
        if (downloaded_bytes != 0) s.upgrade_downloaded_bytes = downloaded_bytes;
        if (total_bytes) s.upgrade_total_bytes = total_bytes;
    });
}

void record_engine_in_use(std::string_view model_name, std::string_view backend_label, std::string_view device_label,
                         const std::optional<std::string>& driver) {
    // The name is matched in lower case, and the v3 prefix is tested before the general search,
    // which would otherwise report a v3 model as v2. Names that match nothing, other Whisper files
    // included, count as "base".
    const std::string lowered = base::text::ascii_lower(model_name);
    std::string model = "base";
    if (lowered == "ggml-large-v3-turbo.bin") {
        model = "large-v3-turbo";
    } else if (lowered.starts_with("parakeet-v3")) {
        model = "parakeet-v3";
    } else if (lowered.find("parakeet") != std::string::npos) {
        model = "parakeet-v2";
    }
    // This search is case-sensitive, and a label without "cpu" in it counts as running on the
    // graphics card.
    const bool on_processor = backend_label.find("cpu") != std::string_view::npos;
    update_windows_engine_state([&](BackendStatus& s) {
        s.ready = true;
        s.uses_gpu = !on_processor;
        s.gpu_driver = on_processor ? std::nullopt : driver;
        if (on_processor) {
            s.gpu_name.reset();
        } else {
            const std::size_t at = device_label.find("vulkan:");
            // Skips the seven characters of the marker, so "vulkan:Card A" gives "Card A". A label
            // without the marker gives an empty name, not null, because the engine still runs on a
            // card.
            s.gpu_name = at == std::string_view::npos ? std::string() : std::string(device_label.substr(at + 7));
        }
        s.model = model;
        // A base engine leaves the upgrade fields as they are, so loading it does not hide a
        // download in progress or an earlier failure.
        if (model != "base") {
            s.upgrade_state = "done";
            s.upgrade_error.reset();
        }
    });
}

std::string debug_text(const VulkanGpu& gpu) {
    return fmt::format("VulkanGpu {{ id: {}, name: \"{}\", total_mb: {}, free_mb: {}, integrated: {}, driver: {} }}", gpu.id,
                       gpu.name, gpu.total_mb, gpu.free_mb, gpu.integrated,
                       gpu.driver ? fmt::format("Some(\"{}\")", *gpu.driver) : std::string("None"));
}

// Without the Vulkan loader the whisper library is not even asked for. If the library cannot be
// had, runtime_present stays true but the device list is empty. The adapters list is not filled
// here, so each driver version is the one the device itself carries.
VulkanListingFacts real_vulkan_listing_facts() {
    VulkanListingFacts facts;
    facts.runtime_present = platform::vulkan_loader_present();
    if (!facts.runtime_present) return facts;
    auto library = platform::whisper_library();
    if (!library) return facts;
    facts.devices = vulkan_cards_of((*library)->functions, platform::software_vulkan_allowed());
    std::vector<std::optional<bool>> kinds;
    for (const auto& card : facts.devices) kinds.emplace_back(card.integrated);
    facts.integrated_kinds = std::move(kinds);
    // Linux has no display-adapter registry: the driver version comes from Vulkan itself.
    return facts;
}

std::vector<VulkanGpu> list_vulkan_gpus(const VulkanListingFacts& facts) {
    std::vector<VulkanGpu> gpus;
    if (!facts.runtime_present) return gpus;
    const std::vector<std::optional<bool>> kinds = facts.integrated_kinds.value_or(std::vector<std::optional<bool>>{});
    // Kinds and devices are paired by position, so with unequal counts no pairing can be relied
    // on. All cards then count as integrated, which makes eligible_gpu turn them down. An absent
    // kinds list has size zero and ends the same way as soon as there is one device.
    const bool counts_differ = kinds.size() != facts.devices.size();
    if (counts_differ) {
        log::warn(kEngineStatusLogTarget,
                  "Speech engine: ggml reported {} device types for {} Vulkan devices; treating "
                  "all as integrated",
                  kinds.size(), facts.devices.size());
    }
    for (std::size_t i = 0; i < facts.devices.size(); ++i) {
        const auto& device = facts.devices[i];
        VulkanGpu gpu;
        gpu.id = device.index;
        gpu.name = device.description;
        // Shifting by 20 bits divides by 1048576 and rounds down, so 4294967296 bytes become 4096
        // MB.
        gpu.total_mb = device.total_bytes >> 20;
        gpu.free_mb = device.free_bytes >> 20;
        // counts_differ is tested first because kinds[i] could otherwise lie past the end of the
        // vector. A device of unknown kind is treated as integrated.
        gpu.integrated = counts_differ || !kinds[i].has_value() || *kinds[i];
        gpu.driver = device.driver;
        const std::string wanted =
            base::text::ascii_lower(base::text::trim_white_space(device.description));
        // The lookup by description runs only for a device that brought no driver version, and the
        // first matching entry ends it even when that entry has no version either.
        for (std::size_t key = 0;
             !gpu.driver && key < std::min(facts.adapters.size(), kAdapterSubkeys); ++key) {
            if (base::text::ascii_lower(
                    base::text::trim_white_space(facts.adapters[key].driver_desc)) == wanted) {
                gpu.driver = facts.adapters[key].driver_version;
                break;
            }
        }
        gpus.push_back(std::move(gpu));
    }
    return gpus;
}

std::vector<VulkanGpu> list_vulkan_gpus() { return list_vulkan_gpus(real_vulkan_listing_facts()); }

std::string_view target_name(EngineTarget target) {
    switch (target) {
        case EngineTarget::TurboGpu: return "TurboGpu";
        case EngineTarget::ParakeetCpu: return "ParakeetCpu";
        case EngineTarget::Base: break;
    }
    return "Base";
}

// Ties a speed record to one card with one driver, for example "Card A|8192 MB|driver unknown".
// After a driver update the key differs, so an old verdict no longer applies and the check becomes
// pending again.
std::string gpu_device_key(const VulkanGpu& gpu) {
    return fmt::format("{}|{} MB|driver {}", gpu.name, gpu.total_mb, gpu.driver.value_or("unknown"));
}

// The first condition that holds decides the line, so the setting outranks recorded failures and
// those outrank the card list. The target starts as the fallback and becomes TurboGpu only in the
// last branch, which is also the only one that fills in the card.
EngineDescription describe_engine_status(const GpuSafety& safety, const std::vector<VulkanGpu>& gpus) {
    EngineDescription d;
    d.fallback = safety.processor_engine_available ? EngineTarget::ParakeetCpu : EngineTarget::Base;
    d.target = d.fallback;
    if (safety.cpu_forced) {
        d.line = "processor only (setting)";
    } else if (safety.whisper_gpu_off) {
        d.line = "graphics card disabled after an earlier failure";
    } else if (safety.turbo_gpu_off) {
        d.line = "high accuracy graphics engine failed earlier on this PC";
    } else if (gpus.empty()) {
        d.line = "no Vulkan graphics card found";
    } else if (auto card = eligible_gpu(gpus); !card) {
        std::string listed;
        for (const auto& gpu : gpus) {
            if (!listed.empty()) listed += ", ";
            listed += fmt::format("{} ({} MB, {})", gpu.name, gpu.total_mb, gpu.integrated ? "integrated" : "discrete");
        }
        d.line = fmt::format("no discrete graphics card with >= {} MB VRAM: {}", kTurboMinimumVramMb, listed);
    } else {
        const auto& record = safety.speed_record;
        // A record for another card or driver counts as no record, whether it passed or failed.
        const bool same_card = record && record->device_key == gpu_device_key(*card);
        if (same_card && !record->passed) {
            d.line = fmt::format("graphics card was too slow on this PC ({})", record->reason);
        } else {
            d.line = fmt::format("discrete graphics card {} with {} MB VRAM (>= {} MB){}", card->name, card->total_mb,
                                 kTurboMinimumVramMb, same_card ? ", passed its speed check" : ", speed check pending");
            d.gpu = card;
            // TurboGpu is planned even before the card has been timed; this flag tells the caller
            // that the check still has to be run.
            d.speed_check_pending = !same_card;
            d.target = EngineTarget::TurboGpu;
        }
    }
    return d;
}

// Gives a reason only when the stored record failed and belongs to the card eligible_gpu would
// choose now; otherwise there is none.
std::optional<std::string> engine_status_reason(const GpuSafety& safety, const std::vector<VulkanGpu>& gpus) {
    const auto card = eligible_gpu(gpus);
    if (!card || !safety.speed_record) return std::nullopt;
    if (safety.speed_record->device_key != gpu_device_key(*card) || safety.speed_record->passed) return std::nullopt;
    return safety.speed_record->reason;
}

}  // namespace mt::services
