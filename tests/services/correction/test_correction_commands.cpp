// The two correction switches through the command dispatch.
#include <gtest/gtest.h>

#include "program/dispatch.h"
#include "commands/command_table.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/correction/correction_switches.h"
#include "support/log_capture.h"
#include "support/sim_app.h"

namespace mt::services::correction {
namespace {

class CorrectionCommands : public ::testing::Test {
protected:
    platform::web::InvokeResult call(std::string name, nlohmann::json args) {
        auto [reply, answer] = platform::web::InvokeReply::make_waitable();
        program::handle_invoke(sim_.app, commands::command_table(),
                               {std::move(name), std::move(args), "main", std::move(reply)});
        return answer.get();
    }
    mt::testing::TemporaryFolder root_;
    mt::testing::SimApp sim_{root_.path()};
};

TEST_F(CorrectionCommands, LegalCitationSwitch) {
    mt::testing::LogCapture log(root_.path() / "test.log");
    auto answer = call("set_legal_citations_enabled", {{"enabled", false}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_FALSE(cleanup::legal_citations_enabled());
    EXPECT_TRUE(log.has_message("legal citation formatting: off"));
    ASSERT_TRUE(call("set_legal_citations_enabled", {{"enabled", true}}));
    EXPECT_TRUE(cleanup::legal_citations_enabled());
    // A missing or non-boolean argument changes nothing.
    EXPECT_FALSE(call("set_legal_citations_enabled", {{"enabled", "no"}}));
    EXPECT_FALSE(call("set_legal_citations_enabled", nlohmann::json::object()));
    EXPECT_TRUE(cleanup::legal_citations_enabled());
}

TEST_F(CorrectionCommands, LearnFromRetypedSwitch) {
    ASSERT_TRUE(call("set_learn_from_retyped", {{"enabled", true}}));
    EXPECT_TRUE(learn_from_retyped());
    const auto generation = paste_watch_generation();
    ASSERT_TRUE(call("set_learn_from_retyped", {{"enabled", false}}));
    EXPECT_FALSE(learn_from_retyped());
    EXPECT_EQ(paste_watch_generation(), generation + 1);
}

}  // namespace
}  // namespace mt::services::correction
