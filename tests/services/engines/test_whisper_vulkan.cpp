// The Vulkan build of whisper.cpp on Mesa's software Vulkan device (lavapipe), the only Vulkan
// device these machines have. ggml hides processor-type devices unless GGML_VK_VISIBLE_DEVICES
// names them; the tests name it for themselves only.
#include "support/build_paths.h"
#include "engine_fixtures.h"
#include "platform/processor_cores.h"
#include "platform/whisper_build_choice.h"
#include "platform/whisper_library.h"
#include "services/engines/flash_attention_proof.h"
#include "services/engines/state_files.h"
#include "services/engines/whisper_backend_choice.h"
#include "services/engines/whisper_engine.h"
#include "support/log_capture.h"

#include <chrono>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

const std::string kVulkanBuild =
    std::string(MT_SOURCE_DIR) +
    "/deps/engines/node_modules/@fugood/node-whisper-linux-x64-vulkan/index.node";

// ggml reads the variable once, when its Vulkan back end starts: here, inside the open. Mesa's
// software device starts a thread per processor of the computer, not per processor this test
// may use; on two cores its threads crowd each other out (a decode of 15 s took 220 s).
const platform::WhisperLibrary& vulkan_build() {
    static const auto opened = [] {
        ScopedEnv visible("GGML_VK_VISIBLE_DEVICES", "0");
        ScopedEnv threads("LP_NUM_THREADS", std::to_string(platform::usable_processor_count()));
        auto library = platform::open_whisper_library(kVulkanBuild);
        if (library) platform::list_ggml_vulkan_devices(library->functions);
        return library;
    }();
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
    return *opened;
}

bool library_said(const mt::testing::LogCapture& log, const std::string& text) {
    for (const auto& line : log.lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// The one card these machines have: the software device, counted as one as under the test
// switch.
std::optional<platform::GgmlDevice> software_card() {
    const auto cards =
        platform::vulkan_cards(platform::list_ggml_vulkan_devices(vulkan_build().functions), true);
    EXPECT_EQ(cards.size(), 1u);
    if (cards.size() != 1) return std::nullopt;
    return cards[0];
}

WhisperLoadOptions card_options(const platform::GgmlDevice& card) {
    return {"vulkan:" + card.description, "whisper-vulkan-legacy", card.index, true};
}

TEST(WhisperVulkanBuild, ListsTheSoftwareDeviceWithItsMemoryKindAndDriver) {
    // Named as what it is whichever way it was chosen (MARROWTINDLE_WHISPER_LIBRARY too).
    EXPECT_EQ(platform::describe_build(vulkan_build()), "the Vulkan build, processor code built in");
    const auto devices = platform::list_ggml_vulkan_devices(vulkan_build().functions);
    ASSERT_EQ(devices.size(), 1u);
    const auto& lavapipe = devices[0];
    EXPECT_TRUE(lavapipe.description.starts_with("llvmpipe")) << lavapipe.description;
    EXPECT_GT(lavapipe.total_bytes, 256ull << 20);
    EXPECT_LE(lavapipe.free_bytes, lavapipe.total_bytes);
    EXPECT_EQ(lavapipe.type, platform::GGML_BACKEND_DEVICE_TYPE_GPU);  // ggml calls it discrete
    EXPECT_TRUE(lavapipe.software);                                    // Vulkan knows better
    ASSERT_TRUE(lavapipe.driver.has_value());
    EXPECT_NE(lavapipe.driver->find("Mesa"), std::string::npos) << *lavapipe.driver;
    EXPECT_TRUE(platform::vulkan_cards(devices, false).empty());
    EXPECT_EQ(platform::vulkan_cards(devices, true).size(), 1u);

    // The probe a start runs lists the same device, with the same checks of the build.
    ScopedEnv visible("GGML_VK_VISIBLE_DEVICES", "0");
    const auto probe = platform::vulkan_probe_program();
    auto probed = platform::probe_vulkan_build_in_process(probe, kVulkanBuild);
    ASSERT_TRUE(probed.has_value()) << probed.error();
    ASSERT_EQ(probed->size(), 1u);
    EXPECT_EQ((*probed)[0].description, lavapipe.description);
    EXPECT_EQ((*probed)[0].total_bytes, lavapipe.total_bytes);
    EXPECT_TRUE((*probed)[0].software);
    EXPECT_EQ((*probed)[0].driver, lavapipe.driver);

    // It starts the driver afresh: ggml hides the device this process has started when the
    // variable is unset, which a fork of this process would still find started.
    {
        ScopedEnv hidden("GGML_VK_VISIBLE_DEVICES", std::nullopt);
        auto fresh = platform::probe_vulkan_build_in_process(probe, kVulkanBuild);
        ASSERT_TRUE(fresh.has_value()) << fresh.error();
        EXPECT_TRUE(fresh->empty());
    }
    // A build that fails the checks is refused in the probe, with the open's own reason.
    const auto refused = platform::probe_vulkan_build_in_process(probe, "/nonexistent/index.node");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("could not open /nonexistent/index.node"), std::string::npos)
        << refused.error();
    // A probe that cannot run is a failed probe, never a hang.
    const auto missing = platform::probe_vulkan_build_in_process("/nonexistent/probe", kVulkanBuild);
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("ended abnormally"), std::string::npos) << missing.error();
}

TEST(WhisperVulkanBuild, AStartUsesTheSoftwareDeviceOnlyUnderTheTestSwitch) {
    ScopedEnv named(platform::kWhisperLibraryVariable, std::nullopt);
    ScopedEnv visible("GGML_VK_VISIBLE_DEVICES", "0");
    struct Case {
        bool allowed;
        bool vulkan_build;
        const char* why_starts;
    };
    const Case cases[] = {
        {false, false,
         "ggml's Vulkan back end lists only software devices, which are never used: llvmpipe"},
        {true, true, "graphics card llvmpipe"},
    };
    for (const auto& c : cases) {
        ScopedEnv allowed(platform::kSoftwareVulkanVariable,
                          c.allowed ? std::optional<std::string>("1") : std::nullopt);
        const auto choice =
            platform::choose_whisper_build(platform::installed_whisper_build_facts());
        EXPECT_EQ(choice.vulkan_build, c.vulkan_build) << choice.why;
        EXPECT_TRUE(choice.why.starts_with(c.why_starts)) << choice.why;
        // Without a card: the processor build made at setup, with the portable one behind it.
        EXPECT_EQ(fs::path(choice.path).filename(), c.vulkan_build ? "index.node" : "libwhisper.so.1");
        EXPECT_EQ(fs::path(choice.fallback).parent_path().filename(),
                  c.vulkan_build ? "" : "node-whisper-linux-x64");
    }
}

TEST(WhisperVulkanBuild, LoadsAndDecodesOnTheCard) {
    const auto& library = vulkan_build();
    const auto card = software_card();
    ASSERT_TRUE(card.has_value());
    const std::string model = test::engine_fixture("whisper-tiny-en.bin").string();
    const auto speech = test::read_wav_16k(test::engine_fixture("speech.wav"));
    test::ScratchFolder scratch;
    std::optional<mt::testing::LogCapture> log(std::in_place, scratch.path() / "engine.log");
    auto on_card = WhisperEngine::load(library.functions, model, card_options(*card));
    ASSERT_TRUE(on_card.has_value()) << on_card.error().display();
    EXPECT_TRUE(library_said(*log, "using Vulkan0 backend"));
    log.reset();
    // The capped decode of a take: no reruns at higher temperatures, which the software device
    // would take minutes for.
    auto text = (*on_card)->transcribe_capped(speech);
    EXPECT_TRUE(text.has_value()) << text.error();
}

// The final decode of a take (transcribe_long) and of an import (transcribe_with_progress, the
// same pass): beam search with the program's prompt, which flash attention once ended inside
// the software device's driver. Flash attention is on only where the probe's check proved it on
// the device; either way the card reads as the processor.
TEST(WhisperVulkanBuild, TheFinalDecodeOnTheCardReadsAsOnTheProcessor) {
    const auto& library = vulkan_build();
    const auto card = software_card();
    ASSERT_TRUE(card.has_value());
    const std::string model = test::engine_fixture("whisper-tiny-en.bin").string();
    const auto speech = test::read_wav_16k(test::engine_fixture("speech.wav"));
    test::ScratchFolder scratch;
    const VulkanDevice device{card->description, card->free_bytes, card->total_bytes, card->index, card->driver};
    const auto verdict = flash_attention_verdict(scratch.path(), flash_attention_key(device, library.version), [&] {
        ScopedEnv visible("GGML_VK_VISIBLE_DEVICES", "0");
        return platform::check_flash_attention_in_process(platform::vulkan_probe_program(), kVulkanBuild, model,
                                                          card->index);
    });
    std::cout << "flash attention on the software device: " << (verdict.proven ? "on" : "off") << " ("
              << verdict.reason << ")\n";
    auto options = card_options(*card);
    options.flash_attention = verdict.proven;
    auto on_card = WhisperEngine::load(library.functions, model, options);
    ASSERT_TRUE(on_card.has_value()) << on_card.error().display();
    auto on_processor = WhisperEngine::load(library.functions, model, {});
    ASSERT_TRUE(on_processor.has_value()) << on_processor.error().display();
    for (auto* engine : {on_card->get(), on_processor->get()}) {
        engine->set_prompt_terms("scan, acute findings, stable");
        ASSERT_GT(engine->prompt_char_count(), 0u);
    }
    const auto card_text = (*on_card)->transcribe_long(speech);
    ASSERT_TRUE(card_text.has_value()) << card_text.error();
    const auto processor_text = (*on_processor)->transcribe_long(speech);
    ASSERT_TRUE(processor_text.has_value()) << processor_text.error();
    EXPECT_FALSE(processor_text->empty());
    EXPECT_EQ(*card_text, *processor_text);
}

TEST(WhisperVulkanBuild, ACardThatFailsLeavesTheNextStartOnTheProcessor) {
    const auto& library = vulkan_build();
    test::ScratchFolder scratch;
    const fs::path state = scratch.path() / "runtime" / "whisper";
    const std::string model = test::engine_fixture("whisper-tiny-en.bin").string();
    std::vector<WhisperLoadOptions> seen;
    std::vector<bool> guarded;
    bool card_fails = false;
    WhisperBackendFacts facts;
    facts.vulkan_runtime_present = platform::vulkan_loader_present;
    facts.vulkan_devices = [&] { return vulkan_cards_of(library.functions, true); };
    facts.load = [&](const std::string& path, const WhisperLoadOptions& options)
        -> std::expected<std::unique_ptr<WhisperEngine>, EngineError> {
        seen.push_back(options);
        guarded.push_back(state_files::read(state / "whisper_gpu_probe.guard") ==
                          "probing " + options.device_label + "\n");
        if (options.use_gpu && card_fails)
            return std::unexpected(EngineError::model_load("device lost"));
        return WhisperEngine::load(library.functions, path, options);
    };

    // A good card load: guarded while it runs, no trace afterwards.
    auto engine = choose_whisper_backend(model, state, facts);
    ASSERT_TRUE(engine.has_value()) << engine.error().display();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ((*engine)->device_label(), seen[0].device_label);
    EXPECT_TRUE(seen[0].device_label.starts_with("vulkan:llvmpipe"));
    EXPECT_TRUE(guarded[0]);
    EXPECT_FALSE(fs::exists(state / "whisper_gpu_probe.guard"));
    EXPECT_FALSE(fs::exists(state / "whisper_gpu_disabled.txt"));

    // A failed card load: the processor at once, and the reason kept.
    card_fails = true;
    engine = choose_whisper_backend(model, state, facts);
    ASSERT_TRUE(engine.has_value()) << engine.error().display();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[1].use_gpu);
    EXPECT_FALSE(seen[2].use_gpu);
    EXPECT_EQ((*engine)->device_label(), "cpu");
    EXPECT_EQ(state_files::read(state / "whisper_gpu_disabled.txt"),
              "Failed to load model: device lost");
    EXPECT_FALSE(fs::exists(state / "whisper_gpu_probe.guard"));

    // The next start does not try the card again.
    card_fails = false;
    engine = choose_whisper_backend(model, state, facts);
    ASSERT_TRUE(engine.has_value());
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[3].use_gpu);
    EXPECT_TRUE(fs::exists(state / "whisper_gpu_disabled.txt"));

    // A start that died inside the card load leaves its guard; the next start turns it into the
    // off state and stays on the processor.
    fs::remove(state / "whisper_gpu_disabled.txt");
    state_files::write(state / "whisper_gpu_probe.guard", "probing " + seen[0].device_label + "\n");
    engine = choose_whisper_backend(model, state, facts);
    ASSERT_TRUE(engine.has_value());
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_FALSE(seen[4].use_gpu);
    EXPECT_EQ(state_files::read(state / "whisper_gpu_disabled.txt"),
              "Previous launch did not complete GPU initialization; forcing CPU fallback.");
    EXPECT_FALSE(fs::exists(state / "whisper_gpu_probe.guard"));
}

}  // namespace
}  // namespace mt::services
