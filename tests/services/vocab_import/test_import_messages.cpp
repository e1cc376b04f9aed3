// The texts of word-list import refusals and row reasons, as the design words them: tests that
// compared a reply with the code's own constant passed whatever the constant said.
#include "services/vocab_import/dictionary_export_reader.h"
#include "services/vocab_import/dragon_word_list.h"
#include "services/vocab_import/dragon_word_xml.h"
#include "services/vocab_import/import_apply.h"
#include "services/vocab_import/import_review.h"
#include "services/vocab_import/import_rows.h"
#include "services/vocab_import/table_rows.h"
#include "services/vocab_import/vocab_file.h"
#include "services/vocab_import/xlsx_reader.h"
#include "services/vocab_import/zip_entry_reader.h"

#include <gtest/gtest.h>

namespace mt::services::vocab_import {
namespace {

// Each row pairs a constant from the import headers with the sentence spelled out again by hand,
// and the check is an exact comparison of characters. Rewording a constant therefore fails here
// until the same wording is typed into the table, which makes a change to what the user reads a
// deliberate step in two places. A new message is not covered until it gets a row of its own.
TEST(ImportMessages, AreTheTextsTheUserIsShown) {
    // The expected texts include their numbers, such as 120 characters and 50,000 terms, as plain
    // words. Changing a limit in the code does not change them here, so the message and this row
    // have to be edited together. Long sentences are split into adjacent literals that the
    // language joins with nothing between them, so the space at the end of a piece is part of the
    // text. The views point at literals, which live as long as the program, so nothing dangles.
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
        {kNoTermOnLine, "No term on this line"},
        {kNotText, "Has characters that are not text"},
        {kTermTooLong, "Longer than 120 characters"},
        {kOverRowLimit, "Over the limit of 50,000 terms in one import"},
        {kBadSetName, "The set name is too long or not valid"},
        {kHeaderRowNote, "The first row was read as column names."},
        {kDragonListNote, "Spoken forms become misrecognitions: when Marrowtindle hears one, it writes the term."},
        {kChooseAFile, "Choose a file."},
        {kCouldNotOpen, "Could not open the file."},
        {kCouldNotRead, "Could not read the file."},
        {kFileEmpty, "The file is empty."},
        {kIsPdf,
         "This is a PDF, not a word list. To find names and terms in a PDF, use Terms from your "
         "documents."},
        {kIsOldOffice,
         "This is an older Office file (.xls or .doc). Open it in Excel or Word and save it as CSV "
         "UTF-8 or plain text first."},
        {kIsRichText, "This is a rich text file. Save it as plain text (.txt) first."},
        {kZipNotFound, "not a Word document"},
        {kZipDamaged, "damaged"},
        {kZipUnsupportedMethod, "uses an unsupported compression"},
        {kReviewEnded, "This review has ended. Choose the file again."},
        {kChooseACategory, "Choose a category."},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the texts that
    // differ. The failure shows both strings, which is how the row is found, as the loop gives no
    // name or index.
    for (const auto& [constant, text] : texts) EXPECT_EQ(constant, text);
}

}  // namespace
}  // namespace mt::services::vocab_import
