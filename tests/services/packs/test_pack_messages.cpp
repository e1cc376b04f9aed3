// The texts of the pack refusals, as the design words them: tests that compared a reply with the
// code's own constant passed whatever the constant said.
#include "services/packs/pack_import.h"
#include "services/packs/pack_reader.h"
#include "services/packs/pack_registry.h"

#include <gtest/gtest.h>

namespace mt::services::packs {
namespace {

TEST(PackMessages, AreTheTextsTheUserIsShown) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kPackTooLarge, "This pack is too large ({} MB). Packs can be up to {} MB."},
        {kPackNotJson, "This file is not a Marrowtindle pack (it is not valid JSON)."},
        {kPackNotAPack, "This file is not a Marrowtindle pack."},
        {kPackNewerVersion,
         "This pack was made by a newer version of Marrowtindle. Update the app to import it."},
        {kPackNoVersion, "This pack file is damaged (it has no valid version)."},
        {kPackDamaged, "This pack file is damaged ({})."},
        {kPackTooManySets, "This pack has too many vocabulary sets (up to 50)."},
        {kPackTooManyTerms, "This pack has too many terms (up to 20,000)."},
        {kPackTooManyShortcuts, "This pack has too many shortcuts (up to 2000)."},
        {kPackTooManyCommands, "This pack has too many voice commands."},
        {kPackChanged, "The pack file changed since the preview. Open it again."},
        {kPackCheckFailed, "Failed to check the pack: {}"},
        {kPackImportFailed, "Failed to import the pack: {}"},
        {kPackNotImported, "That pack is not imported on this device."},
    };
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services::packs
