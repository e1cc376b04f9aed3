#include "platform/whisper_build_choice.h"

#include "platform/posix/bounded_child.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

bool write_all(int out, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(out, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

nlohmann::json to_json(const GgmlDevice& d) {
    return {{"index", d.index},
            {"description", d.description},
            {"free", d.free_bytes},
            {"total", d.total_bytes},
            {"type", static_cast<int>(d.type)},
            {"software", d.software},
            {"driver", d.driver ? nlohmann::json(*d.driver) : nlohmann::json(nullptr)}};
}

GgmlDevice device_from_json(const nlohmann::json& j) {
    GgmlDevice d;
    d.index = j.at("index").get<int32_t>();
    d.description = j.at("description").get<std::string>();
    d.free_bytes = j.at("free").get<uint64_t>();
    d.total_bytes = j.at("total").get<uint64_t>();
    d.type = static_cast<ggml_backend_device_kind>(j.at("type").get<int>());
    d.software = j.at("software").get<bool>();
    if (!j.at("driver").is_null()) d.driver = j.at("driver").get<std::string>();
    return d;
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
    facts.probe_vulkan_build = probe_vulkan_build_in_child;
    facts.allow_software = software_vulkan_allowed();
    return facts;
}

std::expected<std::vector<GgmlDevice>, std::string> probe_vulkan_build_in_child(
    const std::string& path) {
    auto output = run_bounded_child(
        [&](int out) {
            auto library = open_whisper_library(path);
            nlohmann::json answer;
            if (!library) {
                answer["error"] = library.error();
            } else {
                answer["devices"] = nlohmann::json::array();
                for (const auto& device : list_ggml_vulkan_devices(library->functions)) {
                    answer["devices"].push_back(to_json(device));
                }
            }
            write_all(out, answer.dump());
        },
        ChildBounds{.time = kProbeLimit,
                    .memory_bytes = std::numeric_limits<std::uint64_t>::max()});
    if (!output) {
        switch (output.error()) {
            case ChildFailure::TimedOut:
                return std::unexpected(fmt::format("no answer within {} s", kProbeLimit.count()));
            case ChildFailure::TooLarge:
            case ChildFailure::Stopped:
            case ChildFailure::Failed:
                break;
        }
        return std::unexpected(std::string("the probe process ended abnormally"));
    }
    const nlohmann::json answer = nlohmann::json::parse(*output, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        return std::unexpected(std::string("the probe process gave no readable answer"));
    }
    if (answer.contains("error") && answer["error"].is_string()) {
        return std::unexpected(answer["error"].get<std::string>());
    }
    try {
        std::vector<GgmlDevice> devices;
        for (const auto& device : answer.at("devices")) devices.push_back(device_from_json(device));
        return devices;
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(std::string("the probe process gave no readable answer"));
    }
}

}  // namespace mt::platform
