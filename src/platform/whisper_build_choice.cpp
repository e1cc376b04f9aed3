#include "platform/whisper_build_choice.h"

#include "platform/posix/bounded_child.h"
#include "platform/vulkan_probe_answer.h"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#ifndef MT_ENGINE_LIBRARY_DIR
#define MT_ENGINE_LIBRARY_DIR ""
#endif
#ifndef MT_WHISPER_BUILD_DIR
#define MT_WHISPER_BUILD_DIR ""
#endif

namespace mt::platform {
namespace {

// Starting Vulkan on a software device and listing it takes well under a second; a driver that
// hangs longer than this is no card to use.
constexpr std::chrono::seconds kProbeLimit{20};
// The flash-attention check loads the model twice and decodes a short clip with beam search
// twice: seconds on a card, a minute for the smallest model on a busy machine's software device.
constexpr std::chrono::seconds kFlashCheckLimit{180};

// What the probe printed, or why it printed nothing to read.
std::expected<std::string, std::string> run_probe(const std::filesystem::path& probe,
                                                  const std::vector<std::string>& arguments,
                                                  std::chrono::seconds limit) {
    auto output = run_bounded_program(
        probe.string(), arguments,
        ChildBounds{.time = limit, .memory_bytes = std::numeric_limits<std::uint64_t>::max()});
    if (output) return *output;
    if (output.error() == ChildFailure::TimedOut) {
        return std::unexpected(fmt::format("no answer within {} s", limit.count()));
    }
    return std::unexpected(fmt::format("the probe process {} ended abnormally", probe.string()));
}

std::string installed_path(const char* package) {
    const std::string dir = MT_ENGINE_LIBRARY_DIR;
    if (dir.empty()) return {};
    return dir + "/@fugood/" + package + "/index.node";
}

std::string built_processor_path() {
    const std::string dir = MT_WHISPER_BUILD_DIR;
    if (dir.empty()) return {};
    return dir + "/libwhisper.so.1";
}

}  // namespace

std::string describe_vulkan_devices(const std::vector<GgmlDevice>& devices) {
    std::string text;
    for (const auto& d : devices) {
        if (!text.empty()) text += ", ";
        text += fmt::format("{} ({} MB, {}{})", d.description, d.total_bytes >> 20,
                            d.type == GGML_BACKEND_DEVICE_TYPE_IGPU ? "integrated" : "discrete",
                            d.software ? ", software" : "");
    }
    return text;
}

WhisperBuildChoice choose_whisper_build(const WhisperBuildFacts& facts) {
    if (facts.named_library)
        return {*facts.named_library, false, fmt::format("named by {}", kWhisperLibraryVariable)};
    auto processor = [&](std::string why) {
        const bool built = !facts.processor_build.empty() && facts.installed(facts.processor_build);
        if (!built) {
            return WhisperBuildChoice{facts.portable_processor_build, false,
                                      why + "; the processor build made at setup is not installed"};
        }
        const bool portable = !facts.portable_processor_build.empty() &&
                              facts.installed(facts.portable_processor_build);
        return WhisperBuildChoice{facts.processor_build, false, std::move(why),
                                  portable ? facts.portable_processor_build : std::string()};
    };
    if (facts.vulkan_build.empty() || !facts.installed(facts.vulkan_build)) {
        return processor("the Vulkan build is not installed");
    }
    if (!facts.vulkan_loader_present())
        return processor("no Vulkan loader (libvulkan.so.1) on this computer");
    auto devices = facts.probe_vulkan_build(facts.vulkan_build);
    if (!devices)
        return processor(
            fmt::format("the Vulkan build could not list its devices ({})", devices.error()));
    if (devices->empty()) return processor("ggml's Vulkan back end lists no graphics card");
    const auto cards = vulkan_cards(*devices, facts.allow_software);
    if (cards.empty()) {
        return processor(fmt::format(
            "ggml's Vulkan back end lists only software devices, which are never used: {}",
            describe_vulkan_devices(*devices)));
    }
    return {facts.vulkan_build, true,
            fmt::format("graphics card {}", describe_vulkan_devices(cards))};
}

WhisperBuildFacts installed_whisper_build_facts() {
    WhisperBuildFacts facts;
    if (const char* named = std::getenv(kWhisperLibraryVariable);
        named != nullptr && *named != '\0') {
        facts.named_library = named;
    }
    facts.processor_build = built_processor_path();
    facts.portable_processor_build = installed_path("node-whisper-linux-x64");
    facts.vulkan_build = installed_path("node-whisper-linux-x64-vulkan");
    facts.installed = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    };
    facts.vulkan_loader_present = vulkan_loader_present;
    facts.probe_vulkan_build = [](const std::string& path) {
        return probe_vulkan_build_in_process(vulkan_probe_program(), path);
    };
    facts.allow_software = software_vulkan_allowed();
    return facts;
}

std::filesystem::path vulkan_probe_program() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : executable.parent_path()) / kVulkanProbeName;
}

std::expected<std::vector<GgmlDevice>, std::string> probe_vulkan_build_in_process(
    const std::filesystem::path& probe, const std::string& path) {
    auto output = run_probe(probe, {path}, kProbeLimit);
    if (!output) return std::unexpected(output.error());
    return read_vulkan_probe_answer(*output);
}

std::expected<FlashAttentionTexts, std::string> check_flash_attention_in_process(
    const std::filesystem::path& probe, const std::string& path, const std::string& model, int device) {
    auto output = run_probe(probe, {path, model, std::to_string(device)}, kFlashCheckLimit);
    if (!output) return std::unexpected(output.error());
    return read_flash_attention_answer(*output);
}

}  // namespace mt::platform
