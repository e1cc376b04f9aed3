// The document-term commands through the command handler of a simulated program.
#include "program/dispatch.h"
#include "commands/command_table.h"
#include "platform/document_readers.h"
#include "platform/sim/document_reading.h"
#include "support/sim_app.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

namespace mt::commands {
namespace {

using Json = nlohmann::ordered_json;

class DocumentTermCommands : public ::testing::Test {
  protected:
    testing::TemporaryFolder root;
    testing::SimApp sim{root.path()};

    platform::web::InvokeResult call(std::string name, nlohmann::json args = nlohmann::json::object()) {
        return sim.invoke(std::move(name), std::move(args));
    }
};

TEST_F(DocumentTermCommands, ScanReadsTextAndSimulatedPdfPages) {
    const auto& readers = platform::document_readers(sim.app.platform.name);
    auto& pdf = dynamic_cast<platform::sim::SimPdfReader&>(*readers.pdf);
    auto& recognizer = dynamic_cast<platform::sim::SimTextRecognizer&>(*readers.recognizer);
    pdf.add("command-test-pdf", {.pages = {{.content = "command-test-page"}}});
    recognizer.script("command-test-page", std::vector<platform::RecognizedLine>{{"we met Xqvorth Plimberly", 0.9F}});
    testing::write_file(root.path() / "docs" / "a.txt", "we met Zanzibar Holdings.");
    testing::write_file(root.path() / "docs" / "b.pdf", "command-test-pdf");

    const auto answer = call("scan_documents", {{"paths", Json::array({(root.path() / "docs").string()})}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["files_read"], 2) << answer->dump();
    EXPECT_EQ((*answer)["ocr_pages"], 1);
    ASSERT_EQ((*answer)["candidates"].size(), 2U) << answer->dump();
    // Equal scores: ordered by the term's bytes.
    EXPECT_EQ((*answer)["candidates"][0]["term"], "Xqvorth Plimberly");
    EXPECT_EQ((*answer)["candidates"][0]["ocr"], true);
    EXPECT_EQ((*answer)["candidates"][1]["term"], "Zanzibar Holdings");

    EXPECT_EQ(call("scan_documents", {{"paths", Json::array()}}).error(), "Choose files or a folder.");
    EXPECT_EQ(*call("cancel_document_scan"), Json(nullptr));
    EXPECT_EQ(call("document_scan_types")->size(), 10U);
}

TEST_F(DocumentTermCommands, AddTakesObjectsOrPairsAndRefusesOtherShapes) {
    EXPECT_EQ(call("add_document_terms", {{"set", " "}, {"terms", Json::array({Json::array({"Acme", "name"})})}})
                  .error(),
              "Give the set a name.");
    const auto wrong = call("add_document_terms", {{"set", "Clients"}, {"terms", Json::array({42})}});
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().find("[term, kind]"), std::string::npos) << wrong.error();
}

}  // namespace
}  // namespace mt::commands
