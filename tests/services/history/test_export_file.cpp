/*
 * Checks that an export is written only with a permitted extension and only into an allowed
 * folder, judged by where the path really leads, and that a link at the file's own path is
 * refused. The fixture builds a small folder tree, and most tests go through write(), which passes
 * the current allowed list. Two tests call check_export_location and write_checked_export
 * separately and change the tree in between, so the write must hold to what was checked. The last
 * tests cover how the allowed folders are chosen and how an extension is read from a name.
 */
#include "history_test_database.h"
#include "services/history/export_file.h"
#include "services/history/export_folders.h"
#include "services/history/export_location.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

using testing::read_file;
using testing::write_file;

class ExportFile : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name :
             {"Downloads", "Desktop", "Documents", "Documents/reports", "other"}) {
            fs::create_directories(root() / name);
        }
        // `other` exists on disk but is left out here, so it serves as the place outside the
        // allowed folders.
        allowed = {root() / "Downloads", root() / "Desktop", root() / "Documents"};
    }

    fs::path root() const { return folder.path(); }

    // Reads `allowed` at the time of the call, so a test can change the list first.
    std::expected<void, std::string> write(const fs::path& path,
                                           std::string_view content = "data") {
        return write_export_file(path.string(), content, allowed);
    }

    testing::TestFolder folder;
    std::vector<fs::path> allowed;
};

TEST_F(ExportFile, PathTable) {
    const std::string extension_error(kExportExtensionRefused);
    const std::string outside(kExportOutsideAllowedFolders);
    // The second value is the start of the expected error, and an empty one means the write must
    // succeed. Comparing only the start lets the folder rows leave out the system's own message.
    const std::pair<fs::path, std::string> cases[] = {
        {root() / "Downloads/history.json", ""},
        {root() / "Desktop/history.JSON", ""},
        {root() / "Documents/notes.Md", ""},
        {root() / "Documents/reports/list.csv", ""},
        {root() / "Documents/reports/../words.txt", ""},
        {root() / "Downloads/captions.srt", ""},
        {root() / "Downloads/captions.VTT", ""},
        {root() / "Downloads/report.pdf", extension_error},
        {root() / "Downloads/report", extension_error},
        {root() / "Downloads/.json", extension_error},
        {root() / "Downloads/report.", extension_error},
        {root() / "Downloads/report.json.exe", extension_error},
        {root() / "Downloads/..", extension_error},
        {root() / "other/history.json", outside},
        {root() / "history.json", outside},
        {root() / "DocumentsX/history.json", "Could not open the chosen folder: "},
        {root() / "Documents/missing/history.json", "Could not open the chosen folder: "},
        {"history.json", std::string(kExportNeedsFolder)},
    };
    fs::create_directories(root() / "DocumentsX");
    // The folder is absent when the loop runs, so its row expects the opening error and not the
    // one for a folder outside the list.
    fs::remove(root() / "DocumentsX");
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path.string());
        const auto written = write(path);
        if (error.empty()) {
            ASSERT_TRUE(written.has_value()) << written.error();
            EXPECT_EQ(read_file(path), "data");
        } else {
            ASSERT_FALSE(written.has_value());
            EXPECT_THAT(written.error(), StartsWith(error));
        }
    }
}

TEST_F(ExportFile, MissingFolderNamesTheSystemError) {
    // Here the whole text is compared: the fixed prefix followed by the system's words for the
    // missing folder.
    EXPECT_EQ(write(root() / "Documents/missing/x.json").error(),
              "Could not open the chosen folder: No such file or directory");
}

TEST_F(ExportFile, NoAllowedFolderRefusesEverything) {
    allowed.clear();
    // The same kind of path passes with the usual list, so the refusal comes from the empty list
    // alone.
    EXPECT_EQ(write(root() / "Documents/x.json").error(), kExportOutsideAllowedFolders);
}

TEST_F(ExportFile, OrdinaryFileIsOverwrittenWhole) {
    const auto path = root() / "Documents/export.txt";
    // The old content is longer on purpose. A write that did not cut the file first would leave
    // "shorth longer earlier content".
    write_file(path, "a much longer earlier content");
    ASSERT_TRUE(write(path, "short").has_value());
    EXPECT_EQ(read_file(path), "short");
}

TEST_F(ExportFile, LinkAtThePathIsRefusedAndItsTargetKept) {
    const auto target = root() / "other/secret.txt";
    write_file(target, "keep me");
    const auto link = root() / "Documents/export.txt";
    fs::create_symlink(target, link);
    EXPECT_EQ(write(link, "overwritten").error(), kExportPathIsLink);
    // A link to a file that does not exist yet must be refused as well, since opening it for
    // creation would make the file in `other`.
    fs::create_symlink(root() / "other/nothing-yet.txt", root() / "Documents/dangling.txt");
    EXPECT_EQ(write(root() / "Documents/dangling.txt").error(), kExportPathIsLink);
    EXPECT_EQ(read_file(target), "keep me");
    EXPECT_FALSE(fs::exists(root() / "other/nothing-yet.txt"));
}

TEST_F(ExportFile, FolderLinksCountWhereTheyLead) {
    // By its text this path is inside Documents, but it leads to `other`, so it is refused. The
    // shortcut below is the reverse case: it sits in `other`, leads to Documents/reports and is
    // accepted.
    fs::create_directory_symlink(root() / "other", root() / "Documents/escape");
    EXPECT_EQ(write(root() / "Documents/escape/x.json").error(), kExportOutsideAllowedFolders);
    fs::create_directory_symlink(root() / "Documents/reports", root() / "other/shortcut");
    EXPECT_TRUE(write(root() / "other/shortcut/x.json").has_value());
    EXPECT_EQ(read_file(root() / "Documents/reports/x.json"), "data");
}

TEST_F(ExportFile, LinkSwappedInAfterTheCheckIsNotFollowed) {
    const auto target = root() / "other/secret.txt";
    write_file(target, "keep me");
    const auto path = root() / "Documents/export.txt";
    auto checked = check_export_location(path, allowed);
    ASSERT_TRUE(checked.has_value()) << checked.error();
    // Nothing was at the path when it was checked, so only the write step can notice this link.
    fs::create_symlink(target, path);
    EXPECT_EQ(write_checked_export(*checked, "overwritten").error(), kExportPathIsLink);
    EXPECT_EQ(read_file(target), "keep me");
}

TEST_F(ExportFile, FolderSwappedAfterTheCheckKeepsTheWriteInTheCheckedFolder) {
    const auto path = root() / "Documents/reports/export.txt";
    auto checked = check_export_location(path, allowed);
    ASSERT_TRUE(checked.has_value()) << checked.error();
    // The checked folder lives on under the name `moved`, while its old path now leads to `other`.
    // A write that looked the path up again would land in `other`.
    fs::rename(root() / "Documents/reports", root() / "Documents/moved");
    fs::create_directory_symlink(root() / "other", root() / "Documents/reports");
    ASSERT_TRUE(write_checked_export(*checked, "data").has_value());
    EXPECT_EQ(read_file(root() / "Documents/moved/export.txt"), "data");
    EXPECT_FALSE(fs::exists(root() / "other/export.txt"));
}

// Answers are set by the test. One left unset is a successful empty path, not an error, so set all
// four before use.
class FakeFolders final : public platform::KnownFolders {
  public:
    using Answer = std::expected<fs::path, std::string>;
    Answer documents_answer, desktop_answer, downloads_answer, home_answer;

    Answer roaming_app_data() const override { return std::unexpected(std::string("unused")); }
    Answer local_app_data() const override { return std::unexpected(std::string("unused")); }
    Answer documents() const override { return documents_answer; }
    Answer desktop() const override { return desktop_answer; }
    Answer downloads() const override { return downloads_answer; }
    Answer home() const override { return home_answer; }
    fs::path temp() const override { return "/tmp"; }
};

TEST_F(ExportFile, ExportFoldersLeaveOutMissingFoldersAndHome) {
    FakeFolders folders;
    folders.home_answer = root();
    folders.downloads_answer = root() / "Downloads";
    folders.desktop_answer = std::unexpected(std::string("no desktop"));
    // The trailing slash makes the text differ from the home path, yet it must still be recognised
    // as home and left out.
    folders.documents_answer = fs::path(root().string() + "/");  // a switched-off folder
    EXPECT_EQ(export_folders(folders), std::vector<fs::path>{root() / "Downloads"});

    folders.desktop_answer = root() / "Desktop";
    folders.documents_answer = root() / "Documents";
    // The result order is Downloads, Desktop, Documents, whatever order the answers were set in.
    EXPECT_EQ(
        export_folders(folders),
        (std::vector<fs::path>{root() / "Downloads", root() / "Desktop", root() / "Documents"}));
    // With the home folder unknown nothing is left out for being home.
    folders.home_answer = std::unexpected(std::string("no home"));
    folders.documents_answer = root();
    EXPECT_EQ(export_folders(folders).size(), 3u);
}

TEST(FileNameExtension, Forms) {
    // Only the part after the last dot counts, and a dot that starts the name does not begin an
    // extension. A name ending in a dot gives an empty extension, which is distinct from having
    // none; the path table above refuses both.
    EXPECT_EQ(file_name_extension("/a/b.tar.gz"), "gz");
    EXPECT_EQ(file_name_extension("/a/.hidden.json"), "json");
    EXPECT_EQ(file_name_extension("/a/.json"), std::nullopt);
    EXPECT_EQ(file_name_extension("/a/name"), std::nullopt);
    EXPECT_EQ(file_name_extension("/a/name."), "");
    EXPECT_EQ(file_name_extension("/a/.."), std::nullopt);
    EXPECT_EQ(file_name_extension("/a/"), std::nullopt);
    EXPECT_EQ(file_name_extension("x.md"), "md");
}

}  // namespace
}  // namespace mt::services
