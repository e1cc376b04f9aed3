// The flash-attention check as the program asks the Vulkan probe for it: the answer's form, and
// the probe process's endings, with stand-in probes that answer, fail or die as a driver would.
#include "platform/vulkan_probe_answer.h"
#include "platform/whisper_build_choice.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace mt::platform {
namespace {

namespace fs = std::filesystem;

TEST(FlashAttentionProbeAnswer, CarriesBothTextsOrTheReason) {
    const std::vector<float> silence(1600, 0.0f);
    // A build that cannot be opened answers why, as the device listing does.
    const auto refused = read_flash_attention_answer(
        flash_attention_probe_answer("/nonexistent/index.node", "/nonexistent/model.bin", 0, silence));
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("could not open /nonexistent/index.node"), std::string::npos) << refused.error();

    struct Case {
        const char* answer;
        std::optional<FlashAttentionTexts> texts;
        const char* error;
    };
    const Case cases[] = {
        {R"({"with_flash_attention":" Hello.","without_flash_attention":" Hello."})",
         FlashAttentionTexts{" Hello.", " Hello."}, ""},
        {R"({"with_flash_attention":"","without_flash_attention":" Hello."})", FlashAttentionTexts{"", " Hello."}, ""},
        {R"({"error":"with flash attention: the decode failed with code -6"})", std::nullopt,
         "with flash attention: the decode failed with code -6"},
        {R"({"with_flash_attention":" Hello."})", std::nullopt, "the probe process gave no readable answer"},
        {R"({"with_flash_attention":1,"without_flash_attention":" Hello."})", std::nullopt,
         "the probe process gave no readable answer"},
        {"Segmentation fault", std::nullopt, "the probe process gave no readable answer"},
    };
    for (const auto& c : cases) {
        const auto read = read_flash_attention_answer(c.answer);
        ASSERT_EQ(read.has_value(), c.texts.has_value()) << c.answer;
        if (read) {
            EXPECT_EQ(read->with_flash, c.texts->with_flash);
            EXPECT_EQ(read->without_flash, c.texts->without_flash);
        } else {
            EXPECT_EQ(read.error(), c.error);
        }
    }
}

// A stand-in probe: a shell script that does what `body` says with its arguments.
fs::path stand_in_probe(const fs::path& folder, const std::string& body) {
    const fs::path script = folder / "probe";
    testing::write_file(script, "#!/bin/sh\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

TEST(FlashAttentionProbeAnswer, AProbeThatDiesOrRefusesGivesNoTexts) {
    testing::TemporaryFolder folder;
    struct Case {
        const char* body;
        std::optional<std::string> with_flash;
        const char* error_part;
    };
    const Case cases[] = {
        // The arguments arrive as the library, the model and the device index.
        {R"(printf '{"with_flash_attention":"%s","without_flash_attention":"%s"}\n' "$2" "$3")", "/models/m.bin",
         ""},
        // The driver ended the probe inside the decode with flash attention.
        {"kill -SEGV $$", std::nullopt, "ended abnormally"},
        {"kill -ABRT $$", std::nullopt, "ended abnormally"},
        {"echo half; exit 1", std::nullopt, "ended abnormally"},
        {"echo not json", std::nullopt, "no readable answer"},
    };
    for (const auto& c : cases) {
        const fs::path probe = stand_in_probe(folder.path(), c.body);
        const auto checked = check_flash_attention_in_process(probe, "/lib/vulkan.node", "/models/m.bin", 3);
        ASSERT_EQ(checked.has_value(), c.with_flash.has_value()) << c.body;
        if (checked) {
            EXPECT_EQ(checked->with_flash, *c.with_flash);
            EXPECT_EQ(checked->without_flash, "3");
        } else {
            EXPECT_NE(checked.error().find(c.error_part), std::string::npos) << checked.error();
        }
    }
}

}  // namespace
}  // namespace mt::platform
