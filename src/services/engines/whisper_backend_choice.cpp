/*
 * Chooses between a graphics card and the processor for a Whisper model, with marker files that
 * outlast a process that ends abruptly. A guard file is written before work on the card and
 * removed after it; one still present at a later load means the work never ended, and a second,
 * lasting file then turns the card off. The turbo guards are separate files named by process id.
 * The last one armed is also held in g_armed, so that quitting can clear its file and a cancelled
 * quit can restore it.
 */
#include "services/engines/whisper_backend_choice.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/posix/process_id.h"
#include "platform/whisper_library.h"
#include "services/engines/engine_environment.h"
#include "services/engines/flash_attention_proof.h"
#include "services/engines/state_files.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::string_view kWhisperBackendChoiceLogTarget =
    "marrowtindle_lib::services::speech_engine";
constexpr const char* kWhisperGuard = "whisper_gpu_probe.guard";
constexpr const char* kWhisperDisabled = "whisper_gpu_disabled.txt";
constexpr const char* kLeftoverGuardText = "Previous launch did not complete GPU initialization; forcing CPU fallback.";

std::atomic<bool> g_cpu_only{false};

struct ArmedGuard {
    std::filesystem::path folder;
    std::string step;
};
std::mutex g_armed_mutex;
// Holds one guard at most; arming another replaces it here. The mutex covers this copy, not the
// files on disk.
std::optional<ArmedGuard> g_armed;

// The guard is removed only once the model has loaded. The disabling file is never touched here,
// so a card that was turned off stays off.
std::expected<std::unique_ptr<WhisperEngine>, EngineError> processor_load(const std::string& model_path,
                                                                          const StateFolder& folder,
                                                                          const WhisperBackendFacts& facts) {
    auto engine = facts.load(model_path, WhisperLoadOptions{});
    if (engine && folder) state_files::remove(*folder / kWhisperGuard);
    return engine;
}

// Compares two folder paths by their components ("a/b", "a/b/" and "a/./b" are one folder).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto components = [](const std::filesystem::path& p) {
        std::vector<std::filesystem::path> parts;
        for (const auto& part : p.lexically_normal()) {
            // Normalising "a/b/" leaves an empty last component, which is dropped so that it
            // equals "a/b". The comparison is purely textual: links are not resolved.
            if (!part.empty() && part != ".") parts.push_back(part);
        }
        return parts;
    };
    return components(a) == components(b);
}

}  // namespace

std::filesystem::path whisper_runtime_dir(const std::filesystem::path& app_data) { return app_data / "runtime" / "whisper"; }

std::filesystem::path windows_asr_runtime_dir(const std::filesystem::path& app_data) {
    return app_data / "runtime" / "windows-asr";
}

std::atomic<bool>& whisper_cpu_only() { return g_cpu_only; }

std::vector<VulkanDevice> vulkan_cards_of(const platform::WhisperFunctions& library,
                                          bool allow_software) {
    std::vector<VulkanDevice> cards;
    for (const auto& card :
         platform::vulkan_cards(platform::list_ggml_vulkan_devices(library), allow_software)) {
        cards.push_back({card.description, card.free_bytes, card.total_bytes, card.index,
                         card.driver, card.type == platform::GGML_BACKEND_DEVICE_TYPE_IGPU});
    }
    return cards;
}

WhisperBackendFacts real_whisper_backend_facts() {
    WhisperBackendFacts facts;
    facts.vulkan_runtime_present = platform::vulkan_loader_present;
    facts.vulkan_devices = [] {
        auto library = platform::whisper_library();
        // Without the library the list is empty, which choose_whisper_backend treats as having no
        // card.
        if (!library) return std::vector<VulkanDevice>{};
        return vulkan_cards_of((*library)->functions, platform::software_vulkan_allowed());
    };
    facts.load = [](const std::string& path, const WhisperLoadOptions& options) { return WhisperEngine::load(path, options); };
    facts.flash_attention_proven = flash_attention_proven;
    return facts;
}

// Runs through the reasons for using the processor, from the explicit settings to the state of the
// machine, and tries a card only if none applies. A card that fails to load falls back to the
// processor within the same call.
std::expected<std::unique_ptr<WhisperEngine>, EngineError> choose_whisper_backend(const std::string& model_path,
                                                                                  const StateFolder& folder,
                                                                                  const WhisperBackendFacts& facts) {
    log::info(kWhisperBackendChoiceLogTarget, "Loading Whisper model from {}", model_path);
    std::error_code error;
    if (!std::filesystem::exists(model_path, error) || error) {
        return std::unexpected(EngineError::model_load(fmt::format("Model file not found: {}", model_path)));
    }
    // Tested first, so it wins when MARROWTINDLE_FORCE_GPU is set as well.
    if (env_switch("MARROWTINDLE_DISABLE_GPU")) {
        log::warn(kWhisperBackendChoiceLogTarget,
                  "MARROWTINDLE_DISABLE_GPU is set; forcing CPU backend");
        return processor_load(model_path, folder, facts);
    }
    if (g_cpu_only.load()) {
        log::info(kWhisperBackendChoiceLogTarget, "Processor only is set; using the CPU backend");
        return processor_load(model_path, folder, facts);
    }
    // Forcing skips the guard call altogether, so a leftover guard or disabling file is neither
    // obeyed nor changed at this point.
    if (!env_switch("MARROWTINDLE_FORCE_GPU") && whisper_gpu_probe_guard(folder)) {
        return processor_load(model_path, folder, facts);
    }
    if (!facts.vulkan_runtime_present()) {
        log::info(kWhisperBackendChoiceLogTarget,
                  "Vulkan runtime is not installed; Whisper uses the CPU");
        return processor_load(model_path, folder, facts);
    }
    const std::vector<VulkanDevice> devices = facts.vulkan_devices();
    if (devices.empty()) {
        log::warn(kWhisperBackendChoiceLogTarget,
                  "Vulkan runtime is installed, but ggml found no usable Vulkan devices");
        return processor_load(model_path, folder, facts);
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < devices.size(); ++i) {
        const auto& d = devices[i];
        const auto& b = devices[best];
        // The larger total memory wins and free memory settles a tie. For cards with 8 GB total
        // and 2 GB free, 8 and 6, then 6 and 6, the second is chosen. On a full tie the later card
        // is taken.
        if (d.total_bytes > b.total_bytes || (d.total_bytes == b.total_bytes && d.free_bytes >= b.free_bytes)) best = i;
    }
    const VulkanDevice& card = devices[best];
    // Shifting right by 20 divides by 1,048,576, so 8,589,934,592 bytes are logged as 8192MB.
    log::info(kWhisperBackendChoiceLogTarget,
              "Using Vulkan device {} (id={}, total_vram={}MB, free_vram={}MB)", card.description,
              card.index, card.total_bytes >> 20, card.free_bytes >> 20);
    WhisperLoadOptions gpu{"vulkan:" + card.description, "whisper-vulkan-legacy", card.index, true};
    gpu.driver = card.driver;
    // Checked before the guard is written: the check runs in a process of its own.
    gpu.flash_attention = facts.flash_attention_proven && facts.flash_attention_proven(folder, model_path, card);
    if (folder) {
        gpu.decode_guard = card_decode_guard(*folder, gpu.device_label);
        // From here until the load returns, the end of the process leaves this file behind for
        // whisper_gpu_probe_guard to find.
        state_files::write(*folder / kWhisperGuard, "probing " + gpu.device_label + "\n");
    }
    auto engine = facts.load(model_path, gpu);
    if (engine) {
        // This removes the disabling file too, so a successful forced load opens the card to later
        // unforced loads.
        clear_whisper_gpu_guard(folder);
        return engine;
    }
    const std::string why = engine.error().display();
    log::warn(kWhisperBackendChoiceLogTarget,
              "Whisper GPU backend {} failed during init/warmup: {}. Falling back to CPU.",
              gpu.device_label, why);
    if (folder) {
        // The disabling file is written before the guard goes. If the process ends between the two
        // steps, at least one marker remains and the card is still held back.
        state_files::write(*folder / kWhisperDisabled, why);
        state_files::remove(*folder / kWhisperGuard);
    }
    return processor_load(model_path, folder, facts);
}

// Answers true when the card must not be used. Besides answering, it turns a leftover guard into
// the lasting disabling file. Without a state folder nothing can be remembered, so the answer is
// false.
bool whisper_gpu_probe_guard(const StateFolder& folder) {
    if (!folder) return false;
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    const auto guard = *folder / kWhisperGuard;
    const auto disabled = *folder / kWhisperDisabled;
    // An existing disabling file is not overwritten, which keeps its more exact reason.
    if (state_files::exists(guard) && !state_files::exists(disabled)) {
        state_files::write(disabled, kLeftoverGuardText);
        state_files::remove(guard);
        log::warn(kWhisperBackendChoiceLogTarget, "{}", kLeftoverGuardText);
    }
    if (!state_files::exists(disabled)) return false;
    // The file's existence is what disables the card; its text serves only the log, so an
    // unreadable file disables it just the same.
    if (auto reason = state_files::read(disabled)) {
        log::warn(kWhisperBackendChoiceLogTarget, "GPU backend disabled for this install: {}",
                  base::text::trim_white_space(*reason));
    } else {
        log::warn(kWhisperBackendChoiceLogTarget, "GPU backend disabled for this install");
    }
    return true;
}

void clear_whisper_gpu_guard(const StateFolder& folder) {
    if (!folder) return;
    state_files::remove(*folder / kWhisperGuard);
    state_files::remove(*folder / kWhisperDisabled);
}

// Both callables hold their own copies of the folder and label, since they are used after this
// call has returned. The first writes the guard; the second removes it and, given a fault, turns
// the card off for later loads.
CardDecodeGuard card_decode_guard(const std::filesystem::path& folder, const std::string& device_label) {
    return CardDecodeGuard{
        [folder, device_label] { state_files::write(folder / kWhisperGuard, "decoding on " + device_label + "\n"); },
        [folder, device_label](const std::optional<std::string>& fault) {
            if (fault) {
                const std::string why = fmt::format("A decode on {} failed: {}", device_label, *fault);
                log::warn(kWhisperBackendChoiceLogTarget, "{}; the graphics card stays off for this install", why);
                // As with a failed load, the lasting file comes before the guard's removal, so an
                // interruption cannot lose the fault.
                state_files::write(folder / kWhisperDisabled, why);
            }
            state_files::remove(folder / kWhisperGuard);
        }};
}

// The process id keeps processes that share a folder from overwriting each other's guard: 4120
// gives "turbo_gpu_probe.4120.guard".
std::filesystem::path turbo_probe_guard_path(const std::filesystem::path& folder, uint32_t pid) {
    return folder / fmt::format("turbo_gpu_probe.{}.guard", pid);
}

bool write_turbo_probe_guard(const std::filesystem::path& folder, const std::string& step) {
    const uint32_t pid = platform::current_process_id();
    return state_files::write(turbo_probe_guard_path(folder, pid),
                              fmt::format("pid={}\nstep={}\nstarted_unix={}\n", pid, step, state_files::unix_now()));
}

void arm_turbo_probe_guard(const std::filesystem::path& folder, const std::string& step) {
    // The file goes to disk before the step is recorded in memory, and the file work stays outside
    // the lock.
    write_turbo_probe_guard(folder, step);
    {
        std::lock_guard lock(g_armed_mutex);
        g_armed = ArmedGuard{folder, step};
    }
    log::info(kWhisperBackendChoiceLogTarget,
              "Speech engine: graphics card {} started (crash guard set)", step);
}

void clear_turbo_probe_guard(const std::filesystem::path& folder) {
    state_files::remove(turbo_probe_guard_path(folder, platform::current_process_id()));
    std::lock_guard lock(g_armed_mutex);
    // A guard armed for another folder stays remembered. Comparing by components lets a
    // differently written path, such as one with a trailing slash, still match.
    if (g_armed && same_folder(g_armed->folder, folder)) g_armed.reset();
}

// Lists the guards of every process id, including this process's own, so the caller has to tell
// them apart. A folder that cannot be opened gives an empty list, and an error midway ends the
// search with what was found so far.
std::vector<std::filesystem::path> find_stale_probe_guards(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> guards;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Guards written by this code have plain ASCII names, so a name that is not valid UTF-8
        // cannot be one.
        if (base::text::to_valid_utf8(name) != name) continue;
        if (name.starts_with("turbo_gpu_probe.") && name.ends_with(".guard")) guards.push_back(it->path());
    }
    return guards;
}

// Only the marker's presence counts; its content is not read.
bool force_cpu_marker(const std::filesystem::path& folder) { return state_files::exists(folder / "force_cpu"); }

void clear_probe_guard_on_exit() {
    std::optional<ArmedGuard> armed;
    {
        std::lock_guard lock(g_armed_mutex);
        // Copied, not cleared: rearm_probe_guard_after_cancelled_exit needs the entry to write the
        // file again. The copy also lets the file and log work run without the lock.
        armed = g_armed;
    }
    if (!armed) return;
    state_files::remove(turbo_probe_guard_path(armed->folder, platform::current_process_id()));
    log::info(kWhisperBackendChoiceLogTarget,
              "Speech engine: quitting while the graphics card {} was running; crash guard "
              "cleared, not counted as a crash",
              armed->step);
}

void rearm_probe_guard_after_cancelled_exit() {
    std::optional<ArmedGuard> armed;
    {
        std::lock_guard lock(g_armed_mutex);
        armed = g_armed;
    }
    if (!armed) return;
    // The file is written anew under the same process id and step, but with the present time as
    // its start.
    write_turbo_probe_guard(armed->folder, armed->step);
    log::info(kWhisperBackendChoiceLogTarget,
              "Speech engine: the app did not quit; crash guard set again for the graphics card "
              "{} still running",
              armed->step);
}

}  // namespace mt::services
