// Pruning after a backup: the folder's listing decides what stays, the index follows it, and
// the index stands in only for a folder that cannot be listed.
#include "services/backup/backup_pruning.h"
#include "services/backup/encrypted_backup.h"

#include "support/log_capture.h"
#include "support/test_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

namespace fs = std::filesystem;

class BackupPruning : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder());
        fs::create_directories(app_data());
        context.folder = folder();
        context.file_label = "lbl";
        context.app_data_dir = app_data();
    }
    fs::path folder() const { return root.path() / "backups"; }
    fs::path app_data() const { return root.path() / "app"; }
    fs::path index() const { return backup_index_path(app_data()); }
    static std::string name(int second) {
        return fmt::format("backup_lbl_20261201_0000{:02}_000.lwb", second);
    }
    // A readable backup made at second `second`: an envelope is all pruning reads.
    fs::path backup(int second) {
        EncryptedBackup envelope;
        envelope.created_at = fmt::format("2026-12-01T00:00:{:02}.000+00:00", second);
        envelope.nonce = Bytes(12, 1);
        envelope.ciphertext = Bytes(16 + static_cast<std::size_t>(second), 2);
        const auto path = folder() / name(second);
        mt::testing::write_file(path, write_encrypted_backup(envelope));
        return path;
    }
    IndexEntry entry_of(int second) const {
        return {folder().string(), name(second), fs::file_size(folder() / name(second))};
    }
    mt::testing::TemporaryFolder root;
    BackupContext context;
};

// Pruning read only the index: with the index gone nothing was pruned, and an old backup
// copied into the folder was never counted.
TEST_F(BackupPruning, TheFolderListingDecidesAndTheIndexIsRebuiltFromIt) {
    mt::testing::LogCapture log(root.path() / "run.log");
    for (int second = 10; second < 22; ++second) backup(second);
    mt::testing::write_file(folder() / name(1), "damaged");  // named like a backup, unreadable
    ASSERT_TRUE(prune_old_backups(context));
    for (int second = 10; second < 12; ++second) EXPECT_FALSE(fs::exists(folder() / name(second)));
    EXPECT_TRUE(fs::exists(folder() / name(1)));
    EXPECT_TRUE(log.has_message("Removing old backup: " + (folder() / name(10)).string()));
    std::vector<IndexEntry> newest_first;
    for (int second = 21; second >= 12; --second) newest_first.push_back(entry_of(second));
    EXPECT_EQ(read_backup_index(index()), newest_first);

    // An older backup copied in, an index that names another folder's file, the damaged file
    // and a file that is gone: the copy goes, the other folder's entry keeps its place, the
    // damaged file's entry stays and the gone file's entry is dropped.
    backup(5);
    const IndexEntry other{(root.path() / "elsewhere").string(), name(3), 7};
    auto written = newest_first;
    written.insert(written.begin(), other);
    written.push_back({folder().string(), name(1), 7});
    written.push_back({folder().string(), name(2), 7});
    ASSERT_TRUE(write_backup_index(index(), written));
    ASSERT_TRUE(prune_old_backups(context));
    EXPECT_FALSE(fs::exists(folder() / name(5)));
    auto expected = newest_first;
    expected.insert(expected.begin(), other);
    expected.push_back({folder().string(), name(1), 7});
    EXPECT_EQ(read_backup_index(index()), expected);
}

TEST_F(BackupPruning, AFolderThatCannotBeListedIsPrunedFromTheIndex) {
    mt::testing::LogCapture log(root.path() / "run.log");
    const IndexEntry other{(root.path() / "elsewhere").string(), name(3), 7};
    std::vector<IndexEntry> entries{other};
    for (int second = 10; second < 22; ++second) entries.push_back({folder().string(), name(second), 9});
    ASSERT_TRUE(write_backup_index(index(), entries));
    fs::remove_all(folder());
    // Every file the index names is gone: their entries go, nothing else happens.
    ASSERT_TRUE(prune_old_backups(context));
    EXPECT_EQ(read_backup_index(index()), std::vector<IndexEntry>{other});
    bool said = false;
    for (const auto& line : log.lines()) {
        said = said || (line.find("] Backup folder cannot be listed (IO error: ") != std::string::npos &&
                        line.ends_with("); pruning from the backup index"));
    }
    EXPECT_TRUE(said);

    // Without an index to fall back on, the listing's error is the answer.
    context.app_data_dir.reset();
    const auto unlisted = prune_old_backups(context);
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error().kind, BackupErrorKind::Io);
    context.folder.reset();
    const auto nowhere = prune_old_backups(context);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(backup_folder_error(nowhere.error()), "The backup folder is not available");
}

}  // namespace
}  // namespace mt::services::backup
