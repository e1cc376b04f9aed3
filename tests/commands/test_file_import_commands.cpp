#include "app/file_import_state.h"
#include "commands/command_table.h"
#include "support/sim_app.h"

#include <future>

#include <gtest/gtest.h>

namespace mt::commands {
namespace {

class FileImportCommands : public ::testing::Test {
  protected:
    testing::TemporaryFolder root;
    testing::SimApp sim{root.path()};

    platform::web::InvokeResult call(std::string name, nlohmann::json args = nlohmann::json::object()) {
        return sim.invoke(std::move(name), std::move(args));
    }
};

TEST_F(FileImportCommands, TranscribeFileAnswersItsFailureAndLeavesTheImportIdle) {
    const auto answer = call("transcribe_file", {{"filePath", (root.path() / "visit.wav").string()}});
    ASSERT_FALSE(answer);
    // The engine is made ready first; the sim has never started one.
    EXPECT_EQ(answer.error(), "Engine not initialized (no reload config captured)");
    EXPECT_EQ(app::file_import_state.load(), app::kFileImportIdle);
    EXPECT_EQ(*call("cancel_file_import"), CommandValue(false));
    EXPECT_FALSE(call("transcribe_file", {{"filePath", 3}}));
}

}  // namespace
}  // namespace mt::commands
