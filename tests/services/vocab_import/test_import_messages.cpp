// The texts of word-list import refusals and row reasons, as the design words them: tests that
// compared a reply with the code's own constant passed whatever the constant said.
#include "services/vocab_import/dictionary_export_reader.h"
#include "services/vocab_import/dragon_word_list.h"
#include "services/vocab_import/dragon_word_xml.h"
#include "services/vocab_import/import_rows.h"
#include "services/vocab_import/table_rows.h"
#include "services/vocab_import/vocab_file.h"
#include "services/vocab_import/xlsx_reader.h"

#include <gtest/gtest.h>

namespace mt::services::vocab_import {
namespace {

TEST(ImportMessages, AreTheTextsTheUserIsShown) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kNotDictionaryExport, "This JSON file is not a Marrowtindle dictionary export."},
        {kIsWordDocument,
         "This is a Word document, not a word list. Save it as plain text (.txt), or use Terms "
         "from your documents to find terms in it."},
        {kNotWordListContent,
         "This file is not a word list Marrowtindle can read. Choose a text, CSV, Excel, Dragon or "
         "Marrowtindle export file."},
        {kNotDragonXml,
         "This XML file is not a Dragon custom word export. In Dragon, use Export custom word and "
         "phrase list, or save the list as plain text."},
        {kNotDragonWordExport, "This XML file is not a Dragon custom word export."},
        {kIsTeamPack, "This is a team pack. Import it in Team packs."},
        {kOnlyFirstWorksheet, "Only the first worksheet is read."},
        {kNotWorkbookZip,
         "This is a zip file, not a word list. A Word document can be read with Terms from your "
         "documents; an Excel workbook must be an .xlsx file."},
        {kWorksheetUnreadable, "The first worksheet of this workbook could not be read."},
        {kWorksheetTooLarge,
         "This worksheet is too large to read here. In Excel, save it as CSV UTF-8 and import the "
         "CSV file."},
        {kNoTermInColumn, "No term in the term column"},
        {kNoTermBeforeEquals, "No term before the equals sign"},
        {kEntryHasNoTerm, "Entry has no term"},
        {kNoWrittenForm, "No written form"},
        {kNoWrittenBeforeBackslash, "No written form before the backslash"},
    };
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services::vocab_import
