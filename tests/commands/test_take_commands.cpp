#include "program/dispatch.h"
#include "services/session/live_settings.h"
#include "commands/command_table.h"
#include "platform/sim/processes.h"
#include "support/sim_app.h"

#include <gtest/gtest.h>

namespace mt::commands {
namespace {

class TakeCommands : public ::testing::Test {
  protected:
    testing::TemporaryFolder root;
    testing::SimApp sim{root.path()};

    platform::web::InvokeResult call(std::string name, nlohmann::json args = nlohmann::json::object()) {
        return sim.invoke(std::move(name), std::move(args));
    }
};

TEST_F(TakeCommands, TheSettersStoreTheirValues) {
    EXPECT_EQ(*call("set_practice_box_open", {{"open", true}}), CommandValue(nullptr));
    EXPECT_TRUE(sim.app.state->practice_box_open->load());
    EXPECT_EQ(*call("set_live_preview_enabled", {{"enabled", false}}), CommandValue(nullptr));
    EXPECT_FALSE(services::live_preview_setting.load());
    EXPECT_FALSE(call("set_live_preview_enabled", {{"enabled", "yes"}}));
    services::live_preview_setting.store(true);
}

TEST_F(TakeCommands, WithoutATakeTheStopPauseAndResumeRefuse) {
    EXPECT_EQ(call("stop_recording_and_transcribe").error(), "Not currently recording");
    EXPECT_EQ(call("resume_recording").error(), "Not currently recording");
    EXPECT_EQ(*call("cancel_transcription"), CommandValue(nullptr));
    EXPECT_FALSE(sim.app.state->take_finishing->load());
}

TEST_F(TakeCommands, RevealOpensThePrivateFolderWithTheFileManager) {
    EXPECT_EQ(*call("reveal_untranscribed_takes"), CommandValue(nullptr));
    const auto spawned = sim.processes().spawned();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].program, "xdg-open");
    ASSERT_EQ(spawned[0].arguments.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(spawned[0].arguments[0]));
    EXPECT_TRUE(spawned[0].arguments[0].ends_with("Recordings not transcribed"));
}

}  // namespace
}  // namespace mt::commands
