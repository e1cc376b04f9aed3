/*
 * Checks how tables become import rows, from raw text or workbook bytes to finished rows.
 * Delimited text is cut into records by a parser that takes its input in pieces, after a delimiter
 * has been guessed or voted on. An xlsx archive is read into the same kind of numbered rows. Both
 * feed read_table_rows, which finds the columns from a header or a fixed order, applies the
 * categories on offer and reports skips and notes. Line numbers are carried through all of it, so
 * a row can be traced to its source.
 */
#include "services/vocab_import/delimited_text.h"
#include "services/vocab_import/table_header.h"
#include "services/vocab_import/table_rows.h"
#include "services/vocab_import/xlsx_reader.h"

#include "support/test_files.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

namespace mt::services::vocab_import {
namespace {

using Texts = std::vector<std::string>;
using testing::make_zip;

// Parses the whole text in one call and reduces each row to its line number and cells, so that
// results compare with ==.
std::vector<std::pair<std::uint64_t, Texts>> records(std::string_view text, char delimiter) {
    std::vector<std::pair<std::uint64_t, Texts>> out;
    for (auto& row : parse_delimited_text(text, delimiter)) out.emplace_back(row.line, row.cells);
    return out;
}

using Records = std::vector<std::pair<std::uint64_t, Texts>>;

// Feeds the parser size bytes at a time, so a cut can fall anywhere, and substr shortens the last
// piece by itself. Finish must follow the last feed: without it a final record with no line feed,
// such as "b" in "a\nb", would never come out.
Records records_in_pieces(std::string_view text, char delimiter, std::size_t size,
                          std::size_t field_limit = std::numeric_limits<std::size_t>::max()) {
    Records out;
    DelimitedRecordParser parser(
        delimiter, [&out](TableRow&& row) { out.emplace_back(row.line, std::move(row.cells)); }, field_limit);
    for (std::size_t at = 0; at < text.size(); at += size) parser.feed(text.substr(at, size));
    parser.finish();
    return out;
}

TEST(DelimitedText, QuoteRulesAndLineNumbers) {
    struct Case {
        std::string_view text;
        Records expected;
    };
    const Case cases[] = {
        {"\"a,b\",c", {{1, {"a,b", "c"}}}},
        {"\"say \"\"hi\"\"\"", {{1, {"say \"hi\""}}}},
        {" \"q\" ,x", {{1, {"q ", "x"}}}},
        {"ab\"c,d", {{1, {"ab\"c", "d"}}}},
        {"a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        {"\"two\nlines\",x\nnext", {{1, {"two\nlines", "x"}}, {3, {"next"}}}},
        {"a\"\nb", {{1, {"a\""}}, {2, {"b"}}}},
        {"\"open,never\nclosed", {{1, {"open,never\nclosed"}}}},
        {"a\n\nb", {{1, {"a"}}, {2, {""}}, {3, {"b"}}}},
        {"a\nb", {{1, {"a"}}, {2, {"b"}}}},
        {"a\nb\n", {{1, {"a"}}, {2, {"b"}}}},
        {"\"\"", {{1, {""}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(records(c.text, ','), c.expected) << c.text;
        // Fed in pieces, wherever they are cut (a doubled quote, a line feed inside quotes).
        for (std::size_t size = 1; size < c.text.size(); ++size) {
            EXPECT_EQ(records_in_pieces(c.text, ',', size), c.expected) << c.text << ", pieces of " << size;
        }
    }
    // A field keeps its first bytes up to the limit: a stray quote holds no more than that.
    EXPECT_EQ(records_in_pieces("\"stray,quote\nand the rest", ',', 4, 8), (Records{{1, {"stray,qu"}}}));
}

TEST(DelimitedText, DelimiterGuessVoteAndTableTest) {
    // A semicolon inside quotes does not count. Otherwise the more frequent delimiter wins, 2
    // semicolons against 1 comma in the next line, and a tab beats a comma on a tie.
    EXPECT_EQ(guess_line_delimiter("\"a;b\",c"), ',');
    EXPECT_EQ(guess_line_delimiter("a;b;c,d"), ';');
    EXPECT_EQ(guess_line_delimiter("a\tb,c"), '\t');
    EXPECT_EQ(guess_line_delimiter("plain"), std::nullopt);

    std::string tabs;
    for (int i = 0; i < 5; ++i) tabs += "a\tb,c\td\n";
    EXPECT_EQ(vote_table_delimiter(tabs), '\t');

    // Nine of ten lines with two cells, 90 percent, make a table. Ten of twelve, about 83 percent,
    // do not, so the required share lies between the two.
    std::string nine_of_ten;
    for (int i = 0; i < 9; ++i) nine_of_ten += "term,alt\n";
    nine_of_ten += "term,alt,more\n";
    EXPECT_EQ(detect_table_delimiter(nine_of_ten), ',');
    std::string ten_of_twelve;
    for (int i = 0; i < 10; ++i) ten_of_twelve += "term,alt\n";
    ten_of_twelve += "a,b,c\nd,e,f\n";
    EXPECT_EQ(detect_table_delimiter(ten_of_twelve), std::nullopt);
    // A single line cannot show that lines agree, whatever it contains.
    EXPECT_EQ(detect_table_delimiter("one,line"), std::nullopt);
    EXPECT_EQ(detect_table_delimiter("a,b\nc\\d,e\n"), std::nullopt);
    // Lines of blanks are passed over, and every carriage return at the end of the line found is
    // removed.
    EXPECT_EQ(first_content_line(" \r\n\nfirst\r\r\nsecond"), "first");
}

TEST(TableHeader, HeaderWords) {
    // A header is accepted only if one of its cells names the term column; without that the row
    // must be treated as data. Letter case, underscores, a trailing colon and a leading byte order
    // mark do not matter.
    const auto roles = classify_header_cells({"Term", "Alternatives", "Category", "Set"});
    ASSERT_TRUE(roles);
    EXPECT_EQ((*roles)[3], ColumnRole::Set);
    EXPECT_TRUE(classify_header_cells({"WORD OR PHRASE", "Vocab_Set"}));
    EXPECT_EQ((*classify_header_cells({"\xEF\xBB\xBFterm"}))[0], ColumnRole::Term);
    EXPECT_FALSE(classify_header_cells({"Alternatives", "Category"}));
    EXPECT_EQ((*classify_header_cells({"Vocabulary"}))[0], ColumnRole::Term);
    // "Vocabulary" alone names the term column, but "Vocabulary Set" must be taken as the set
    // column or the table would have two term columns.
    EXPECT_EQ((*classify_header_cells({"Vocabulary Set", "word"}))[0], ColumnRole::Set);
    EXPECT_FALSE(classify_header_cells({"Spoken form:", "x"}));
    EXPECT_EQ((*classify_header_cells({"Spoken form:", "Word"}))[0], ColumnRole::Alternatives);
}

TEST(TableRows, HeaderColumnsCategoriesAndSkips) {
    const auto rows = parse_delimited_text(
        "\n Spoken , Word ,Type,List\n"
        "asprin|as burin,Aspirin,Medical,Meds\n"
        "x,Tort,Dental,\n"
        "y,Claim, ,\n"
        "only alt,,legal,\n"
        ",,,\n",
        ',');
    const ImportRead with_healthcare = read_table_rows(rows, ImportFormat::Csv, {"general", "healthcare"});
    EXPECT_EQ(with_healthcare.notes.front(), kHeaderRowNote);
    ASSERT_EQ(with_healthcare.rows.size(), 3u);
    EXPECT_EQ(with_healthcare.rows[0].term, "Aspirin");
    EXPECT_EQ(with_healthcare.rows[0].alternatives, (Texts{"asprin", "as burin"}));
    EXPECT_EQ(with_healthcare.rows[0].category, "healthcare");
    EXPECT_EQ(with_healthcare.rows[0].set, "Meds");
    EXPECT_EQ(with_healthcare.rows[1].category, std::nullopt);
    // A blank category also ends as none, but it is not counted: the note below speaks of one row,
    // the one with "Dental".
    EXPECT_EQ(with_healthcare.rows[2].category, std::nullopt);
    // The row of nothing but commas disappears without a skip, and only the row that has content
    // but no term is reported. Its four cells are joined by single spaces, which explains the
    // double space and the one at the end.
    ASSERT_EQ(with_healthcare.skipped.size(), 1u);
    EXPECT_EQ(with_healthcare.skipped[0].text, "only alt  legal ");
    EXPECT_EQ(with_healthcare.skipped[0].reason, kNoTermInColumn);
    EXPECT_EQ(with_healthcare.notes.back(),
              "1 row has a category this edition does not have; it uses the category you choose below.");
    // "Medical" becomes "healthcare" first and is then looked up in the offered categories, so the
    // same row loses its category here.
    const ImportRead without = read_table_rows(rows, ImportFormat::Csv, {"general"});
    EXPECT_EQ(without.rows[0].category, std::nullopt);

    // Without a header the columns are term, alternatives, category and set, in that order, and no
    // header note is added.
    const ImportRead fixed = read_table_rows(parse_delimited_text("Aspirin;asprin;law;Set A\n", ';'),
                                             ImportFormat::Csv, {"legal"});
    ASSERT_EQ(fixed.rows.size(), 1u);
    EXPECT_EQ(fixed.rows[0].category, "legal");
    EXPECT_EQ(fixed.rows[0].set, "Set A");
    EXPECT_TRUE(fixed.notes.empty());
}

TEST(XlsxReader, ResolvesTargets) {
    // A relative target starts from xl/, a leading slash starts from the root of the archive. Dot
    // and empty segments vanish, and a backslash is an ordinary character.
    EXPECT_EQ(resolve_part_target("worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(resolve_part_target("/xl/worksheets/sheet2.xml"), "xl/worksheets/sheet2.xml");
    EXPECT_EQ(resolve_part_target("../xl/sheet.xml"), "xl/sheet.xml");
    EXPECT_EQ(resolve_part_target("./a//b\\c"), "xl/a/b\\c");
}

// Builds a workbook whose only sheet has the relationship id rId2. With relationships given, the
// sheet is stored away from the default path, so it can be found only by following them.
std::string workbook_with(const std::string& sheet, const std::string& strings = "",
                          const std::string& rels = "") {
    std::vector<testing::ZipTestEntry> entries{
        {"xl/workbook.xml", "<workbook><sheets><sheet name='S' sheetId='1' r:id='rId2'/></sheets></workbook>"}};
    if (!rels.empty()) entries.push_back({"xl/_rels/workbook.xml.rels", rels});
    entries.push_back({rels.empty() ? "xl/worksheets/sheet1.xml" : "xl/sheets/first.xml", sheet});
    if (!strings.empty()) entries.push_back({"xl/sharedStrings.xml", strings});
    return make_zip(entries);
}

TEST(XlsxReader, CellsRowsAndSharedStrings) {
    // Three shared strings: the phonetic text in rPh is left out, the empty si still takes index
    // 1, and the two runs at index 2 join to "Rich".
    const std::string strings =
        "<sst><si><t>Aspirin</t><rPh><t>ASUPIRIN</t></rPh></si><si/><si><r><t>Ri</t></r><r><t>ch</t></r></si></sst>";
    // Cell references decide the column, so A5 lands before C5 and B5 is filled with an empty
    // cell. A row without a number follows the previous one, 5 + 1 = 6, and its cells fill from
    // the left. Index 7 lies past the shared strings and gives an empty cell. Column ALL is 1*676
    // + 12*26 + 12 = 1000, the last one kept, so ALM is dropped.
    const std::string sheet =
        "<worksheet><sheetData>"
        "<row r='5'><c r='C5'><v>third</v></c><c r='A5' t='s'><v>0</v></c></row>"
        "<row><c t='b'><v>1</v></c><c t='b'><v>0</v></c><c><v>x</v></c></row>"
        "<row r='9'><c r='A9' t='s'><v>7</v></c><c r='B9' t='s'><v>2</v></c>"
        "<c r='ALL9' t='inlineStr'><is><t>last</t></is></c><c r='ALM9'><v>dropped</v></c></row>"
        "</sheetData></worksheet>";
    const std::string rels =
        "<Relationships><Relationship Id='rId1' Target='other.xml'/>"
        "<Relationship Id='rId2' Target='/xl/sheets/first.xml'/></Relationships>";
    const auto rows = read_xlsx_rows(workbook_with(sheet, strings, rels));
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].line, 5u);
    EXPECT_EQ((*rows)[0].cells, (Texts{"Aspirin", "", "third"}));
    EXPECT_EQ((*rows)[1].line, 6u);
    EXPECT_EQ((*rows)[1].cells, (Texts{"TRUE", "FALSE", "x"}));
    EXPECT_EQ((*rows)[2].cells.size(), 1000u);
    EXPECT_EQ((*rows)[2].cells[0], "");
    EXPECT_EQ((*rows)[2].cells[1], "Rich");
    EXPECT_EQ((*rows)[2].cells[999], "last");
}

TEST(XlsxReader, Refusals) {
    // An archive without xl/workbook.xml is no workbook at all, while one that has it but no sheet
    // is an unreadable workbook.
    EXPECT_EQ(read_xlsx_rows(make_zip({{"a.png", "png"}})).error(), kNotWorkbookZip);
    EXPECT_EQ(read_xlsx_rows(make_zip({{"xl/workbook.xml", "<workbook/>"}})).error(), kWorksheetUnreadable);
    // Without relationships the default sheet is read.
    EXPECT_TRUE(read_xlsx_rows(workbook_with("<sheetData/>")));
    // The limit applies to the unpacked size, since blanks shrink to very little in a compressed
    // archive. Exactly the limit passes and one byte more is refused, for the sheet and the shared
    // strings alike.
    const std::string exact(kMaxWorkbookPartBytes, ' ');
    EXPECT_TRUE(read_xlsx_rows(workbook_with(exact)));
    EXPECT_EQ(read_xlsx_rows(workbook_with(exact + " ")).error(), kWorksheetTooLarge);
    EXPECT_EQ(read_xlsx_rows(workbook_with("<sheetData/>", exact + " ")).error(), kWorksheetTooLarge);
    // Before, a workbook part that inflates past the limit was cut and then called unreadable.
    EXPECT_EQ(read_xlsx_rows(make_zip({{"xl/workbook.xml", "<workbook>" + exact}})).error(), kWorkbookTooLarge);
}

TEST(XlsxReader, ReadsAWorkbookThatOpenpyxlWrote) {
    mt::testing::TemporaryFolder folder;
    const std::string book = testing::openpyxl_workbook(folder.path().string(),
                                                        "ws.append(['Term', 'Spoken forms', 'Category'])\n"
                                                        "ws.append(['Aspirin', 'asprin; as burin', 'medical'])\n"
                                                        "ws.append([None, None, None])\n"
                                                        "ws.append(['Café', 42, True])\n"
                                                        "wb.create_sheet('Second').append(['not read'])\n");
    const auto rows = read_xlsx_rows(book);
    ASSERT_TRUE(rows) << rows.error();
    const ImportRead read = read_table_rows(*rows, ImportFormat::Excel, {"healthcare"});
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[0].term, "Aspirin");
    EXPECT_EQ(read.rows[0].alternatives, (Texts{"asprin", "as burin"}));
    EXPECT_EQ(read.rows[0].category, "healthcare");
    // The number 42 arrives as text. True sits in the category column, where it matches no offered
    // category but does not cost the row.
    EXPECT_EQ(read.rows[1].term, "Café");
    EXPECT_EQ(read.rows[1].alternatives, (Texts{"42"}));
    // The empty third row yields no entry but still counts as a line.
    EXPECT_EQ(read.rows[1].line, 4u);
}

}  // namespace
}  // namespace mt::services::vocab_import
