// The texts of the pack refusals, as the design words them: tests that compared a reply with the
// code's own constant passed whatever the constant said.
#include "services/packs/pack_builder.h"
#include "services/packs/pack_export.h"
#include "services/packs/pack_import.h"
#include "services/packs/pack_names.h"
#include "services/packs/pack_path_read.h"
#include "services/packs/pack_reader.h"
#include "services/packs/pack_registry.h"
#include "services/packs/pack_writer.h"

#include <gtest/gtest.h>

namespace mt::services::packs {
namespace {

// The constants are compared as patterns, with each {} still unfilled. Rewording a message means
// changing its row here as well, and a new message needs a row of its own, since nothing in this
// test notices one that was left out.
TEST(PackMessages, AreTheTextsTheUserIsShown) {
    // Some limits are written into the text, such as 50 sets, 20,000 terms and 2000 shortcuts, so
    // changing one of them means changing its message too. The size limits are filled in when the
    // message is made: with 2, kPackFileTooLarge ends in "up to 2 MB." kPackWriteRefused begins
    // with {}, so the text put there stands in front of the advice as a sentence of its own.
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
        {kPackRemoveFailed, "Failed to remove the pack: {}"},
        {kPackListFailed, "Failed to read packs: {}"},
        {kPackNameEmpty, "Give the pack a name."},
        {kPackNameTooLong, "Pack names can be up to {} characters."},
        {kPackNameControl, "Pack names cannot contain control characters."},
        {kPackChooseFile, "Choose a Marrowtindle pack file (.mtpack)."},
        {kPackOpenFailed, "Could not open the pack file."},
        {kPackReadFailed, "Could not read the pack file."},
        {kPackFileTooLarge, "This pack is too large. Packs can be up to {} MB."},
        {kPackNothingChosen, "Choose at least one set with terms, or a shortcut."},
        {kPackExtensionRefused, "Packs are saved as a .mtpack file."},
        {kPackSaveFailed, "Could not save the pack: {}"},
        {kPackDictionaryReadFailed, "Failed to read the dictionary: {}"},
        {kPackShortcutReadFailed, "Failed to read shortcuts: {}"},
        {kPackWriteFailed, "Could not write the pack: {}"},
        {kPackWriteRefused, "{} Choose fewer sets or shortcuts."},
    };
    // Compares characters, not addresses. EXPECT goes on after a mismatch, so a single run shows
    // all the texts that differ.
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services::packs
