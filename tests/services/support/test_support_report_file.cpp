/*
 * Checks on the files around a support report, made in a real temporary folder: saving to a chosen
 * path, finding a free name, and replacing and reading back the crash file. The crash file's
 * writer and reader are tested as a pair, since both must turn away a path that is a link or has a
 * second link. After a refusal the tests look at the link's target, to show that nothing was
 * written through it.
 */
#include "platform/posix/signal_safe_file.h"
#include "services/support/crash_log.h"
#include "services/support/report_file_readers.h"
#include "services/support/support_report_file.h"
#include "support/test_files.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TemporaryFolder;
using testing::write_file;

TEST(SaveSupportReport, ChecksThePathInOrder) {
    TemporaryFolder root;
    const auto folder = root.path().string();
    // A folder named like a text file passes the check on the ending, so it reaches the later
    // check on the file itself.
    fs::create_directories(root.path() / "dir.txt");
    // The link points at a file that does not exist; a save that followed it would create
    // elsewhere.txt.
    fs::create_symlink(root.path() / "elsewhere.txt", root.path() / "link.txt");
    write_file(root.path() / "old.txt", "old content");
    // Rows run from the ending, through the folder, to the file. ".txt" alone counts as a name
    // without an ending, and a bare relative name gets the same message.
    const std::pair<std::string, std::string_view> refused[] = {
        {folder + "/.txt", "The report can only be saved as a .txt file."},
        {folder + "/report.text", "The report can only be saved as a .txt file."},
        {folder + "/report", "The report can only be saved as a .txt file."},
        {"report.txt", "The report can only be saved as a .txt file."},
        {folder + "/gone/report.txt", "That folder does not exist."},
        {folder + "/dir.txt", "Choose a new file name for the report."},
        {folder + "/link.txt", "Choose a new file name for the report."},
    };
    for (const auto& [path, error] : refused) {
        const auto saved = save_support_report(path, "text");
        ASSERT_FALSE(saved) << path;
        EXPECT_EQ(saved.error(), error) << path;
    }
    EXPECT_FALSE(fs::exists(root.path() / "elsewhere.txt"));
    // The ending is compared without regard to case, and an existing plain file is replaced.
    ASSERT_TRUE(save_support_report(folder + "/report.TXT", "report"));
    EXPECT_EQ(read_file(root.path() / "report.TXT"), "report");
    ASSERT_TRUE(save_support_report(folder + "/old.txt", "new"));
    EXPECT_EQ(read_file(root.path() / "old.txt"), "new");
}

TEST(FreeReportPath, NumbersFromTwo) {
    TemporaryFolder root;
    EXPECT_EQ(free_report_path(root.path(), "r.txt"), root.path() / "r.txt");
    write_file(root.path() / "r.txt", "");
    // With both r.txt and r-2.txt taken, the next free number is 3.
    write_file(root.path() / "r-2.txt", "");
    EXPECT_EQ(free_report_path(root.path(), "r.txt"), root.path() / "r-3.txt");
}

TEST(TemporaryCrashFile, LeavesLinksAndForeignFilesAlone) {
    TemporaryFolder root;
    const auto target = root.path() / "target";
    write_file(target, "keep");
    const auto link = root.path() / "marrowtindle-crash.log";
    fs::create_symlink(target, link);
    // The call returns nothing to check, so the target's unchanged content is the evidence.
    replace_crash_file(link.c_str(), "=== h ===", "body");
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_FALSE(tail_log_lines(link, 40, 8192, TailSource::OwnPrivateFile));

    // A second link to the file is as suspect as a link at the path.
    const auto hard = root.path() / "hard.log";
    const auto other = root.path() / "other.log";
    write_file(other, "=== planted ===\n");
    // Both names now lead to the same file, so a write through "hard" would show up in "other".
    fs::create_hard_link(other, hard);
    replace_crash_file(hard.c_str(), "=== h ===", "body");
    EXPECT_EQ(read_file(other), "=== planted ===\n");
    EXPECT_FALSE(tail_log_lines(hard, 40, 8192, TailSource::OwnPrivateFile));

    const auto fresh = root.path() / "fresh.log";
    replace_crash_file(fresh.c_str(), "=== h ===", "body");
    EXPECT_EQ(read_file(fresh), "=== h ===\nbody\n");
    // The file is readable and writable by its owner alone, as it may hold crash details.
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(tail_log_lines(fresh, 40, 8192, TailSource::OwnPrivateFile));
}

}  // namespace
}  // namespace mt::services
