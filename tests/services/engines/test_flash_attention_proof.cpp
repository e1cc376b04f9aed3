// Flash attention on a card only where its check proved it, and the check run once per card,
// driver version and build.
#include "engine_fixtures.h"
#include "services/engines/flash_attention_proof.h"
#include "services/engines/state_files.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using Checked = std::expected<platform::FlashAttentionTexts, std::string>;

TEST(FlashAttentionProof, OnlyTheSameTextWithAndWithoutItProvesIt) {
    struct Case {
        const char* name;
        Checked checked;
        bool proven;
        const char* reason;
    };
    const Case cases[] = {
        {"same text", platform::FlashAttentionTexts{" The patient.", " The patient."}, true,
         "the texts with and without it are the same"},
        {"different text", platform::FlashAttentionTexts{" The patient", " The patient."}, false,
         "the texts differ (with it \" The patient\", without it \" The patient.\")"},
        // Nothing decoded both times proves nothing.
        {"no text", platform::FlashAttentionTexts{"", ""}, false, "the check decoded no text"},
        {"probe died", std::unexpected(std::string("the probe process /x/probe ended abnormally")), false,
         "the check failed: the probe process /x/probe ended abnormally"},
    };
    for (const auto& c : cases) {
        test::ScratchFolder scratch;
        const auto verdict = flash_attention_verdict(scratch.path(), "card", [&] { return c.checked; });
        EXPECT_EQ(verdict.proven, c.proven) << c.name;
        EXPECT_EQ(verdict.reason, c.reason) << c.name;
    }
}

TEST(FlashAttentionProof, TheVerdictIsRememberedPerCardDriverAndBuild) {
    test::ScratchFolder scratch;
    int checks = 0;
    Checked answer = platform::FlashAttentionTexts{" Hello.", " Hello."};
    auto verdict_for = [&](const std::string& key) {
        return flash_attention_verdict(scratch.path(), key, [&] {
            ++checks;
            return answer;
        });
    };
    const VulkanDevice card{"Radeon RX 7600", 6ull << 30, 8ull << 30, 0, "Mesa 24.2.8"};
    const std::string key = flash_attention_key(card, "1.9.3-dev");
    EXPECT_EQ(key, "Radeon RX 7600|8192 MB|driver Mesa 24.2.8|whisper.cpp 1.9.3-dev");
    EXPECT_TRUE(verdict_for(key).proven);
    EXPECT_EQ(checks, 1);
    // The next start asks the file, even where the check would now say otherwise.
    answer = std::unexpected(std::string("the probe process ended abnormally"));
    EXPECT_TRUE(verdict_for(key).proven);
    EXPECT_EQ(checks, 1);

    // A new driver or another build is checked afresh, and the failure remembered beside the
    // verdict of the other.
    VulkanDevice updated = card;
    updated.driver = "Mesa 25.0.1";
    const std::string new_driver = flash_attention_key(updated, "1.9.3-dev");
    EXPECT_FALSE(verdict_for(new_driver).proven);
    EXPECT_FALSE(verdict_for(flash_attention_key(card, "1.9.2")).proven);
    EXPECT_EQ(checks, 3);
    answer = platform::FlashAttentionTexts{" Hello.", " Hello."};
    EXPECT_FALSE(verdict_for(new_driver).proven);
    EXPECT_TRUE(verdict_for(key).proven);
    EXPECT_EQ(checks, 3);
    VulkanDevice unknown = card;
    unknown.driver.reset();
    EXPECT_EQ(flash_attention_key(unknown, "1.9.3"), "Radeon RX 7600|8192 MB|driver unknown|whisper.cpp 1.9.3");

    // A file that cannot be read is no verdict: the check runs again and writes it anew.
    const auto file = scratch.path() / kFlashAttentionChecksFile;
    for (const char* spoiled : {"{not json", R"({"Radeon RX 7600|8192 MB|driver Mesa 24.2.8|whisper.cpp 1.9.3-dev":
                                                 {"proven":"yes","reason":1}})"}) {
        state_files::write(file, spoiled);
        EXPECT_TRUE(verdict_for(key).proven);
    }
    EXPECT_EQ(checks, 5);
    EXPECT_TRUE(verdict_for(key).proven);
    EXPECT_EQ(checks, 5);
}

}  // namespace
}  // namespace mt::services
