/*
 * Runs whole files through read_vocab_file and checks which format, encoding, rows or refusal
 * comes back. Each test writes its bytes to a temporary folder and passes the path, as a caller
 * would. The content weighs more than the name: signatures, header words and delimiters pick the
 * reader, and the extension matters where the content leaves a choice. Large inputs check that
 * limits and format decisions hold for the whole file, not just its beginning. The name helpers
 * that find the last path component and its extension are tested on their own.
 */
#include "services/vocab_import/vocab_file.h"

#include "services/vocab_import/dictionary_export_reader.h"
#include "services/vocab_import/xlsx_reader.h"
#include "support/test_files.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mt::services::vocab_import {
namespace {

using testing::make_zip;

// googletest builds a new fixture object for each test, so tests do not share a folder. Within one
// test a file name may be used twice, and the later bytes must then replace the earlier ones.
class VocabFileTest : public ::testing::Test {
  protected:
    std::string file(const std::string& name, const std::string& bytes) {
        const auto path = folder.path() / name;
        mt::testing::write_file(path, bytes);
        return path.string();
    }
    // Offers only the general and legal categories; tests that need another list, or a path that
    // is not a written file, call read_vocab_file themselves.
    std::expected<ImportRead, std::string> read(const std::string& name, const std::string& bytes) {
        return read_vocab_file(file(name, bytes), {"general", "legal"});
    }
    mt::testing::TemporaryFolder folder;
};

TEST_F(VocabFileTest, Refusals) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string refusal;
    };
    // 97 letters and 3 control characters make 3 in 100, just over what is tolerated;
    // TwoBadCharactersInAHundredPass covers the other side.
    std::string controls = std::string(97, 'a');
    controls += "\x01\x02\x03";
    // Several names contradict their content on purpose, such as a PDF called doc.txt, because the
    // refusal must name what the file really is. Whitespace alone counts as empty. The text with a
    // zero byte needs its length of 9 spelled out, or the string would end at "term". A team pack
    // gets its own message, while other JSON objects are simply not a dictionary export.
    const Case cases[] = {
        {"empty.txt", "", std::string(kFileEmpty)},
        {"blank.txt", " \r\n\t\f ", std::string(kFileEmpty)},
        {"doc.txt", "%PDF-1.7 ...", std::string(kIsPdf)},
        {"old.xls", "\xD0\xCF\x11\xE0 rest", std::string(kIsOldOffice)},
        {"rich.txt", "{\\rtf1 hello}", std::string(kIsRichText)},
        {"words.docx", make_zip({{"word/document.xml", "<w:document/>"}}), std::string(kIsWordDocument)},
        {"pictures.zip", make_zip({{"a.png", "png"}}), std::string(kNotWorkbookZip)},
        {"nul.txt", std::string("term\0more", 9), std::string(kNotWordListContent)},
        {"controls.txt", controls, std::string(kNotWordListContent)},
        {"other.xml", "<?xml version='1.0'?><root/>", std::string(kNotDragonXml)},
        {"pack.json", "{\"format\": \"marrowtindle-pack\"}", std::string(kIsTeamPack)},
        {"object.json", "{\"terms\": []}", std::string(kNotDictionaryExport)},
        {"broken.json", "[{\"term\": ", std::string(kNotDictionaryExport)},
    };
    for (const auto& c : cases) {
        const auto result = read(c.name, c.bytes);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.refusal) << c.name;
    }
    // A path that does not exist and a path that is a folder get different messages.
    EXPECT_EQ(read_vocab_file((folder.path() / "missing.txt").string(), {}).error(), kCouldNotOpen);
    EXPECT_EQ(read_vocab_file(folder.path().string(), {}).error(), kChooseAFile);
}

// Before, a file of one very long line was parsed as a single record: 200 MB on one line
// peaked at about 1.5 GB and took up to a minute before any answer.
TEST_F(VocabFileTest, LinesLongerThanAWordListsAreRefused) {
    // The long line stands between good ones, so the test shows that it refuses the whole file and
    // is not just skipped, whichever extension is used.
    const std::string long_line(kMaxVocabLineBytes + 1, 'a');
    for (const char* name : {"words.csv", "words.txt", "words.tsv"}) {
        const auto result = read(name, "term,alternatives\nfirst,one\n" + long_line + "\nlast,two\n");
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), kLineTooLong) << name;
    }
    // A line at the limit is still read, carriage return and all.
    const auto at_limit = read("words.txt", "first\r\n" + std::string(kMaxVocabLineBytes - 1, 'b') + "\r\nlast\n");
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_FALSE(at_limit->rows.empty());
}

// A text list is read in pieces, never whole: what lies past the first megabytes (the rows,
// a tab, a byte that is not UTF-8, a line over the limit) counts as it did when the whole file
// was read.
TEST_F(VocabFileTest, WhatFollowsTheFirstMegabytesIsReadAsWhenTheFileWasWhole) {
    // Nine megabytes of distinct terms come to more than 600,000 lines, far beyond the row limit,
    // so the limit is reached long before the end of the file.
    std::string lines;
    std::uint64_t count = 0;
    while (lines.size() < (9U << 20)) lines += "term" + std::to_string(count++) + ",alt\n";
    const auto csv = read("big.csv", "term,alternatives\n" + lines);
    ASSERT_TRUE(csv) << csv.error();
    EXPECT_EQ(csv->format, ImportFormat::Csv);
    ASSERT_EQ(csv->rows.size(), kMaxImportRows);
    EXPECT_EQ(csv->rows.front().line, 2U);
    EXPECT_EQ(csv->rows.back().line, kMaxImportRows + 1);
    EXPECT_EQ(csv->skipped_total, count - kMaxImportRows);
    EXPECT_EQ(csv->encoding, "UTF-8");

    // The long line comes after the row limit and has no line feed, so reading must go on once the
    // rows are full and the length must also be checked at the end of the file.
    EXPECT_EQ(read("late_long_line.csv", "term\n" + lines + std::string(kMaxVocabLineBytes + 1, 'x')).error(),
              kLineTooLong);

    std::string words;
    for (std::uint64_t i = 0; words.size() < (9U << 20); ++i) words += "word" + std::to_string(i) + "\n";
    // One tab on the last line changes the format for the entire file, so the choice cannot be
    // settled from the first piece.
    const auto tabbed = read("late_tab.txt", words + "x\ty\n");
    ASSERT_TRUE(tabbed) << tabbed.error();
    EXPECT_EQ(tabbed->format, ImportFormat::TabText);
    // The byte E9 before a line feed is not valid UTF-8, and a single one near the end turns the
    // whole file into Windows Latin.
    const auto latin = read("late_latin.txt", words + "caf\xE9\n");
    ASSERT_TRUE(latin) << latin.error();
    EXPECT_EQ(latin->format, ImportFormat::WordList);
    EXPECT_EQ(latin->encoding, "Windows Latin");
}

TEST_F(VocabFileTest, TwoBadCharactersInAHundredPass) {
    // 98 letters and 2 control characters are exactly 2 in 100, which is still accepted.
    std::string text(98, 'a');
    text += "\x01\x02";
    EXPECT_TRUE(read("two.txt", text));
}

TEST_F(VocabFileTest, TheSizeLimitIsCheckedFromTheMetadata) {
    const std::string path = file("huge.txt", "");
    // resize_file extends the empty file with zero bytes, so the test needs no 200 MB buffer of
    // its own.
    std::filesystem::resize_file(path, kMaxVocabFileBytes + 1);
    EXPECT_EQ(read_vocab_file(path, {}).error(), "The file is too large. Word lists can be up to 200 MB.");
    // At the limit the file is read (and then refused for its zero bytes).
    std::filesystem::resize_file(path, kMaxVocabFileBytes);
    EXPECT_EQ(read_vocab_file(path, {}).error(), kNotWordListContent);
}

TEST_F(VocabFileTest, Routing) {
    struct Case {
        std::string name;
        std::string bytes;
        ImportFormat format;
        std::size_t rows;
    };
    // One comma in three lines leaves a word list, while three lines that agree on two cells make
    // a table. Known header words turn a .txt file into a table and are not counted as a row, and
    // neither is the @VERSION line. The .csv extension is enough without any delimiter. A file
    // with only a UTF-16 byte order mark is no refusal but an empty word list.
    const Case cases[] = {
        {"list.txt", "Aspirin\nIbuprofen\nTylenol, brand\n", ImportFormat::WordList, 3},
        {"list.txt", "\n@VERSION=1\nalpha\n", ImportFormat::DragonList, 1},
        {"header.txt", "Term;Misrecognitions\nAspirin;asprin\n", ImportFormat::Csv, 1},
        {"commas.tsv", "a,b\nc,d\n", ImportFormat::Csv, 2},
        {"single.csv", "alpha\nbeta\n", ImportFormat::Csv, 2},
        {"tabs.txt", "Aspirin\tasprin\nnone\n", ImportFormat::TabText, 2},
        {"table.txt", "a,b\nc,d\ne,f\n", ImportFormat::Csv, 3},
        {"export.json", "\xEF\xBB\xBF  [{\"term\": \"a\"}]", ImportFormat::Marrowtindle, 1},
        {"dragon.xml", " <WordExport><Word name='a'/></WordExport>", ImportFormat::DragonXml, 1},
        {"bom-only.txt", "\xFF\xFE", ImportFormat::WordList, 0},
        {"E=mc2.txt", "E=mc2\nH2O\n", ImportFormat::WordList, 2},
    };
    for (const auto& c : cases) {
        const auto result = read(c.name, c.bytes);
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        EXPECT_EQ(result->format, c.format) << c.name;
        EXPECT_EQ(result->rows.size(), c.rows) << c.name;
    }
}

TEST_F(VocabFileTest, EncodingAndTheWorkbookNote) {
    // Builds little-endian UTF-16 by putting a zero byte after each character, which works because
    // these characters have the same numbers in Latin-1 and Unicode. The byte order mark must be
    // noticed before zero bytes are judged, or the file would be refused as no word list.
    std::string utf16{"\xFF\xFE"};
    for (const char c : std::string("caf\xE9\n")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    const auto windows = read("latin.txt", "caf\xE9\n");
    EXPECT_EQ(windows->encoding, "Windows Latin");
    // The single byte E9 becomes the two bytes C3 A9, so terms are UTF-8 whatever the file used.
    EXPECT_EQ(windows->rows[0].term, "caf\xC3\xA9");
    EXPECT_EQ(read("wide.txt", utf16)->encoding, "UTF-16");
    const auto pdf_named_txt = read("renamed.txt", "%PDF");
    EXPECT_EQ(pdf_named_txt.error(), kIsPdf);

    // This workbook lists no sheets and has no relationships, so the sheet is found at its default
    // path.
    const std::string book = make_zip(
        {{"xl/workbook.xml", "<workbook/>"},
         {"xl/worksheets/sheet1.xml", "<sheetData><row><c t='inlineStr'><is><t>Tort</t></is></c></row></sheetData>"}});
    const auto workbook = read("book.xlsx", book);
    ASSERT_TRUE(workbook) << workbook.error();
    EXPECT_EQ(workbook->format, ImportFormat::Excel);
    EXPECT_EQ(workbook->encoding, "UTF-8");
    EXPECT_EQ(workbook->notes.back(), kOnlyFirstWorksheet);
}

TEST(VocabFileNames, ExtensionsOfTheLastComponent) {
    // Only the last component counts, so the dot in a folder name gives no extension. A name that
    // merely starts with a dot has none either, and a backslash does not separate components.
    EXPECT_EQ(file_extension("/a.b/list.CSV"), "csv");
    EXPECT_EQ(file_extension("/a.csv/list"), "");
    EXPECT_EQ(file_extension("/x/.csv"), "");
    EXPECT_EQ(file_extension(".."), "");
    EXPECT_EQ(file_extension("back\\slash.tsv"), "tsv");
    EXPECT_EQ(final_component("/home/u/back\\slash.txt"), "back\\slash.txt");
    EXPECT_EQ(final_component("/home/u/"), "");
}

}  // namespace
}  // namespace mt::services::vocab_import
