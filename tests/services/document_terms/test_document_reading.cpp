// Which files a scan reads, and the text of plain-text files and Word documents.
#include "document_fixtures.h"
#include "services/document_terms/document_text.h"
#include "services/document_terms/page_text.h"
#include "services/document_terms/scan_files.h"
#include "support/test_files.h"

#include <gmock/gmock.h>

namespace mt::services::document_terms::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Paths are given relative to the root in the order in which the walk found them, so the tests can
// check order as well as content.
std::vector<std::string> listed(const fs::path& root) {
    ScanFileList list;
    collect_scan_files(root, 0, list);
    std::vector<std::string> names;
    for (const auto& file : list.files) names.push_back(fs::relative(file, root).string());
    return names;
}

TEST(ScanFiles, WalksInByteOrderDepthFirstPassingDotNamesAndLinks) {
    mt::testing::TemporaryFolder folder;
    const auto& root = folder.path();
    // Names beginning with a dot are passed over, as files and as folders, and so are names
    // without a supported type, such as "bare." and "nodot". A backslash is an ordinary character
    // in a name here, not a separator.
    for (const char* name : {"b.txt", "A.txt", "a.txt", "m/x.pdf", "z.txt", ".notes.txt",
                             ".git/c.txt", "~owner.docx", "REPORT.PDF", "scan.Tiff",
                             "notes.txt.bak", "bare.", "nodot", "back\\slash.md"}) {
        mt::testing::write_file(root / name, "x");
    }
    // Both links point at things the scan reads anyway. Following them would list the same content
    // twice, and a link to a parent folder could make the walk endless.
    fs::create_directory_symlink(root / "m", root / "linked");
    fs::create_symlink(root / "a.txt", root / "link.txt");
    // Byte order puts capitals before small letters and "~" after "z". The folder m is entered at
    // its own place in that order, so its file stands between "back\slash.md" and "scan.Tiff".
    EXPECT_THAT(listed(root), ElementsAre("A.txt", "REPORT.PDF", "a.txt", "b.txt", "back\\slash.md",
                                          "m/x.pdf", "scan.Tiff", "z.txt", "~owner.docx"));
}

TEST(ScanFiles, StopsBelowEightLevelsAndAtFiveHundredFiles) {
    mt::testing::TemporaryFolder folder;
    fs::path deep = folder.path();
    // Nine nested folders with one file each: the file at level 9 lies too deep, which leaves
    // eight.
    for (int level = 1; level <= 9; ++level) {
        deep /= "d";
        mt::testing::write_file(deep / ("level" + std::to_string(level) + ".txt"), "x");
    }
    const auto found = listed(folder.path());
    ASSERT_EQ(found.size(), 8U);
    EXPECT_EQ(fs::path(found.front()).filename(), "level8.txt");  // "d" sorts before "level1.txt"

    // With 700 files, folder a gives 350 and folder b the remaining 150 up to the limit, so the
    // limit holds across folders. Exactly 500 files fill the list without leaving one out, so
    // capped must stay false.
    for (const auto& [count, capped] : {std::pair{700, true}, std::pair{500, false}}) {
        mt::testing::TemporaryFolder many;
        for (int i = 0; i < count; ++i) {
            mt::testing::write_file(many.path() / (i < 350 ? "a" : "b") / (std::to_string(1000 + i) + ".txt"), "");
        }
        ScanFileList list;
        collect_scan_files(many.path(), 0, list);
        EXPECT_EQ(list.files.size(), 500U);
        EXPECT_EQ(list.capped, capped) << count;
    }
}

TEST(ScanFiles, AFileReachedTwiceIsListedOnceAndTypesFollowTheLastDot) {
    ScanFileList list;
    // add returns whether the path is new. A doubled slash names the same file, but a difference
    // in case does not.
    EXPECT_TRUE(list.add("/d/a.txt"));
    EXPECT_FALSE(list.add("/d//a.txt"));
    EXPECT_TRUE(list.add("/d/A.txt"));
    // The type is what follows the last dot, compared without regard to case. ".txt" is a name
    // without a type, and a broken byte inside the type makes it unsupported.
    for (const auto& [name, supported] : std::vector<std::pair<std::string, bool>>{
             {"Notes.TXT", true}, {"x.markdown", true}, {"a.jpeg", true}, {".txt", false},
             {"notes.", false}, {"archive.txt.bak", false}, {"..", false}, {"x.t\xffxt", false}}) {
        EXPECT_EQ(is_supported_scan_file(name), supported) << name;
    }
    EXPECT_EQ(scan_display_name("/a/b/report.pdf"), "report.pdf");
    // The byte FF is not valid UTF-8 and is shown as the replacement character U+FFFD.
    EXPECT_EQ(scan_display_name("/a/b\xff.txt"), "b\xEF\xBF\xBD.txt");
}

TEST(DocumentText, DecodesPlainTextByItsMark) {
    // The UTF-16 samples contain zero bytes, so their lengths are given explicitly. In the first,
    // "A" and its zero byte make one unit and the lone "B" is half a unit, which is dropped. A
    // single FF is no mark and becomes one replacement character.
    for (const auto& [bytes, text] : std::vector<std::pair<std::string, std::string>>{
             {std::string("\xFF\xFE" "A\0B", 5), "A"},
             {std::string("\xFE\xFF\0A", 4), "A"},
             {"\xEF\xBB\xBFhi", "hi"},
             {"h\xFFi", "h\xEF\xBF\xBDi"},
             {"\xFF", "\xEF\xBF\xBD"},
             {"", ""}}) {
        EXPECT_EQ(decode_plain_text(bytes), text);
    }
}

TEST(DocumentText, ReadsTheTextOfWordDocuments) {
    const auto read = [](const std::string& body) {
        auto text = read_docx_text(docx_with_body(body));
        EXPECT_TRUE(text) << text.error();
        return text.value_or("");
    };
    EXPECT_EQ(read("<w:p><w:r><w:t>One</w:t></w:r></w:p><w:p><w:r><w:t>Tab</w:t><w:tab/>"
                   "<w:t xml:space=\"preserve\">Stop</w:t></w:r></w:p>"),
              "One\nTab Stop\n");
    EXPECT_EQ(read("<w:p><w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r></w:p>"), "a b\n");
    // The numeric references give A, B and C, with a plus sign accepted. An unknown name, the
    // surrogate D800 and the empty "&;" vanish. The last "&" has no semicolon after it and stays
    // as written.
    EXPECT_EQ(read("<w:r><w:t>AT&amp;T &#65;&#x42;&#+67; a&nbsp;b &#xD800;&;R&D</w:t></w:r>"),
              "AT&T ABC ab R&D");
    // Here a semicolon does follow, so everything from "&" through "dept;" is read as one unknown
    // reference and dropped, leaving "R" and " sales".
    EXPECT_EQ(read("<w:t>R&D dept; sales</w:t>"), "R sales");
    // Field instructions and deleted text are in the file but not on the page, so they must not
    // supply terms.
    EXPECT_EQ(read("<w:r><w:instrText>PAGE</w:instrText><w:delText>gone</w:delText><w:t>kept</w:t></w:r>"),
              "kept");
    EXPECT_EQ(read_docx_text(stored_zip({{"other.xml", "x"}})).error(), "not a Word document");
    // Before, a document part past the limit was cut and read, or called damaged.
    EXPECT_EQ(read_docx_text(stored_zip({{"word/document.xml", std::string(kDocumentPartLimit + 1, ' ')}})).error(),
              kDocumentTooLarge);
    EXPECT_EQ(read_failure_message("not a Word document"), "could not be read (not a Word document)");
}

TEST(DocumentText, ReadsRealWordDocuments) {
    mt::testing::TemporaryFolder folder;
    const auto path = folder.path() / "real.docx";
    // The document comes from an independent writer, so the reader is not tested only against the
    // fixture's own ZIP layout. "R&D <ok>" has to be escaped in the XML and come back unchanged.
    const std::string script =
        "import docx, sys\n"
        "d = docx.Document()\n"
        "d.add_paragraph('Meeting with Acme Holdings')\n"
        "p = d.add_paragraph('Tab')\n"
        "p.add_run().add_tab()\n"
        "p.add_run('R&D <ok>')\n"
        "d.save(sys.argv[1])\n";
    mt::testing::write_file(folder.path() / "make.py", script);
    // This needs python3 at that path with the docx module installed. Without them the command
    // returns a nonzero status and the test stops here.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (folder.path() / "make.py").string() + " " +
                           path.string()).c_str()),
              0);
    auto text = read_docx_text(mt::testing::read_file(path));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "Meeting with Acme Holdings\nTab R&D <ok>\n");
}

TEST(DocumentText, CutsTextAtCharacterBoundariesWithinOneBudget) {
    EXPECT_EQ(cut_text_to_limit(std::string(5'000'000, 'a')).size(), 4'000'000U);
    // The euro sign takes bytes 4,000,000 to 4,000,002. Cutting at the limit would keep only its
    // first byte, so the whole character goes and 3,999,999 bytes remain.
    std::string euro = std::string(3'999'999, 'a') + "\xE2\x82\xAC";
    EXPECT_EQ(cut_text_to_limit(euro).size(), 3'999'999U);
    // The pages share one budget of 4,000,000 bytes: the first uses 3,000,000, the second is cut
    // to the 1,000,000 left, and the third is removed altogether instead of staying as an empty
    // page.
    const auto pages = cap_page_texts({{std::string(3'000'000, 'a'), true},
                                       {std::string(2'000'000, 'b'), false},
                                       {"c", true}});
    ASSERT_EQ(pages.size(), 2U);
    EXPECT_EQ(pages[0].text.size(), 3'000'000U);
    EXPECT_EQ(pages[1].text.size(), 1'000'000U);
    EXPECT_FALSE(pages[1].ocr);
}

}  // namespace
}  // namespace mt::services::document_terms::testing
