// The pack commands reached through the dispatch, on the simulated desktop with a real database
// in the application state: a pack exported into Documents, previewed, imported, listed and
// removed.
#include "program/dispatch.h"
#include "commands/command_table.h"
#include "pack_test_support.h"
#include "support/sim_app.h"

#include <gtest/gtest.h>

namespace mt::services::packs {
namespace {

// Sends commands through the same dispatch and command table as the program. SetUp puts the test's
// database into the application state, so the commands and the SQL helpers of `data` work on the
// same rows.
class PackCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        sim.app.state->database->set(data.database);
        // An export does not create the folder it writes to, so Documents has to exist first.
        std::filesystem::create_directories(root.path() / "Documents");
        data.add_user_term("Warfarin", {"warferin"}, "Cardiology");
    }

    platform::web::InvokeResult call(std::string name, nlohmann::json args = nlohmann::json::object()) {
        auto [reply, answer] = platform::web::InvokeReply::make_waitable();
        EXPECT_TRUE(
            program::handle_invoke(sim.app, commands::command_table(),
                                   {std::move(name), std::move(args), "main", std::move(reply)}));
        // Waits for the command's reply, so a command that never answered would hang the test
        // here.
        return answer.get();
    }

    // `root` is declared before `sim` because members are built in that order and `sim` needs its
    // path.
    mt::testing::TemporaryFolder root;
    mt::testing::SimApp sim{root.path()};
    testing::PackDatabase data;
};

// The steps depend on each other: the hash from the preview goes into the import, and the listed
// id into the removal.
TEST_F(PackCommands, ExportPreviewImportListRemove) {
    const std::string path = (root.path() / "Documents/team.mtpack").string();
    const auto exported = call("export_pack", {{"path", path},
                                               {"name", "Team"},
                                               {"sets", {"Cardiology"}},
                                               {"includeUnsorted", false},
                                               {"shortcutIds", nlohmann::json::array()}});
    ASSERT_TRUE(exported) << exported.error();
    // Comparing the dumped text checks the order of the keys as well as the counts.
    EXPECT_EQ(exported->dump(), R"({"sets":1,"terms":1,"shortcuts":0})");

    // The exporting device already has the term, so importing the pack there adds nothing.
    data.exec("DELETE FROM dictionary");
    const auto preview = call("preview_pack", {{"path", path}});
    ASSERT_TRUE(preview) << preview.error();
    // Deleting the terms left the row for "Cardiology" in vocab_sets, so that name is still taken
    // and the pack's set gets the pack name added.
    EXPECT_EQ((*preview)["sets"][0]["local_name"], "Cardiology (Team)");
    const auto imported =
        call("import_pack", {{"path", path}, {"hash", (*preview)["hash"]}, {"switchOn", true}});
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ((*imported)["terms_added"], 1);
    EXPECT_EQ(imported->begin().key(), "pack_id");

    const auto listed = call("list_packs");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["term_count"], 1);
    const auto removed = call("remove_pack", {{"id", (*listed)[0]["id"]}});
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->dump(), R"({"terms":1,"shortcuts":0,"sets":1})");
    // The first removal took the pack's record with it, so the same id is now unknown.
    EXPECT_EQ(call("remove_pack", {{"id", (*listed)[0]["id"]}}).error(),
              "That pack is not imported on this device.");
}

}  // namespace
}  // namespace mt::services::packs
