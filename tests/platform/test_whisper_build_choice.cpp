// Which installed whisper.cpp build a start opens, over simulated computers.
#include "platform/whisper_build_choice.h"

#include <gtest/gtest.h>

namespace mt::platform {
namespace {

GgmlDevice device(const char* name, ggml_backend_device_kind type, bool software,
                  int32_t index = 0) {
    GgmlDevice d;
    d.index = index;
    d.description = name;
    d.total_bytes = 8192ull << 20;
    d.type = type;
    d.software = software;
    return d;
}

TEST(WhisperBuildChoice, OpensTheVulkanBuildOnlyForARealCard) {
    const GgmlDevice lavapipe = device("llvmpipe", GGML_BACKEND_DEVICE_TYPE_GPU, true);
    const GgmlDevice card = device("Radeon", GGML_BACKEND_DEVICE_TYPE_GPU, false, 1);
    const GgmlDevice laptop = device("Iris Xe", GGML_BACKEND_DEVICE_TYPE_IGPU, false);
    using Probe = std::expected<std::vector<GgmlDevice>, std::string>;
    struct Case {
        const char* what;
        std::optional<std::string> named;
        bool vulkan_installed;
        bool loader;
        Probe probe;
        bool allow_software;
        std::string path;
        std::string why;
        bool built_installed = true;  // the processor build made at setup
    };
    const Case cases[] = {
        {"named library", "/opt/w.so", true, true, std::vector{card}, false, "/opt/w.so",
         "named by MARROWTINDLE_WHISPER_LIBRARY"},
        {"no Vulkan build",
         {},
         false,
         true,
         std::vector{card},
         false,
         "cpu.so",
         "the Vulkan build is not installed"},
        {"no loader",
         {},
         true,
         false,
         std::vector{card},
         false,
         "cpu.so",
         "no Vulkan loader (libvulkan.so.1) on this computer"},
        {"probe died",
         {},
         true,
         true,
         std::unexpected(std::string("the probe process ended abnormally")),
         false,
         "cpu.so",
         "the Vulkan build could not list its devices (the probe process ended abnormally)"},
        {"no device",
         {},
         true,
         true,
         std::vector<GgmlDevice>{},
         false,
         "cpu.so",
         "ggml's Vulkan back end lists no graphics card"},
        {"software only",
         {},
         true,
         true,
         std::vector{lavapipe},
         false,
         "cpu.so",
         "ggml's Vulkan back end lists only software devices, which are never used: llvmpipe (8192 "
         "MB, discrete, "
         "software)"},
        {"software allowed",
         {},
         true,
         true,
         std::vector{lavapipe},
         true,
         "vk.node",
         "graphics card llvmpipe (8192 MB, discrete, software)"},
        {"card beside software",
         {},
         true,
         true,
         std::vector{lavapipe, card},
         false,
         "vk.node",
         "graphics card Radeon (8192 MB, discrete)"},
        {"no build made at setup",
         {},
         false,
         true,
         std::vector{card},
         false,
         "cpu.node",
         "the Vulkan build is not installed; the processor build made at setup is not installed",
         false},
        {"integrated card",
         {},
         true,
         true,
         std::vector{laptop},
         false,
         "vk.node",
         "graphics card Iris Xe (8192 MB, integrated)"},
    };
    for (const auto& c : cases) {
        WhisperBuildFacts facts;
        facts.named_library = c.named;
        facts.processor_build = "cpu.so";
        facts.portable_processor_build = "cpu.node";
        facts.vulkan_build = "vk.node";
        facts.installed = [&](const std::string& path) {
            return path == "cpu.node" || (path == "cpu.so" && c.built_installed) ||
                   (path == "vk.node" && c.vulkan_installed);
        };
        facts.vulkan_loader_present = [&] { return c.loader; };
        facts.probe_vulkan_build = [&](const std::string& path) {
            EXPECT_EQ(path, "vk.node");
            return c.probe;
        };
        facts.allow_software = c.allow_software;
        const WhisperBuildChoice choice = choose_whisper_build(facts);
        EXPECT_EQ(choice.path, c.path) << c.what;
        EXPECT_EQ(choice.vulkan_build, c.path == "vk.node") << c.what;
        EXPECT_EQ(choice.why, c.why) << c.what;
        // Only the build made at setup has the portable one behind it.
        EXPECT_EQ(choice.fallback, c.path == "cpu.so" ? "cpu.node" : "") << c.what;
    }
}

TEST(WhisperBuildChoice, SoftwareDevicesAreNoCardsUnlessAllowed) {
    const std::vector<GgmlDevice> devices = {
        device("llvmpipe", GGML_BACKEND_DEVICE_TYPE_GPU, true, 0),
        device("Radeon", GGML_BACKEND_DEVICE_TYPE_GPU, false, 1)};
    const auto cards = vulkan_cards(devices, false);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].description, "Radeon");
    EXPECT_EQ(cards[0].index, 1);  // ggml's own index, for gpu_device
    EXPECT_EQ(vulkan_cards(devices, true).size(), 2u);
}

}  // namespace
}  // namespace mt::platform
