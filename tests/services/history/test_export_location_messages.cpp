// The texts the user is shown, as the design words them: tests that compared a reply with the
// code's own constant passed whatever the constant said.
#include "services/history/export_file.h"
#include "services/history/export_location.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(ExportLocationMessages, AreTheTextsTheUserIsShown) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kExportNeedsFolder, "Choose a folder for the export."},
        {kExportFolderUnreadable, "Could not open the chosen folder: {}"},
        {kExportOutsideAllowedFolders, "Save the export in your Downloads, Desktop or Documents folder."},
        {kExportPathIsLink, "Choose a different file name for the export."},
        {kExportExtensionRefused, "Exports must be saved as a .json, .csv, .txt, .md, .srt or .vtt file."},
        {kExportWriteFailed, "Could not save the file: {}"},
    };
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services
