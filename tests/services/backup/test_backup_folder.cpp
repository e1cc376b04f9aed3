// The default backup folder on an account that has no Documents folder yet.
#include "services/backup/backup_folder.h"
#include "services/backup/backup_writer.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

namespace fs = std::filesystem;

// The user's folders with Documents wherever the case puts it.
class PlacedFolders final : public platform::KnownFolders {
  public:
    // Documents is given separately from the home, so a case can place it inside or outside; the
    // other folders follow from the home.
    PlacedFolders(fs::path home, fs::path documents)
        : home_(std::move(home)), documents_(std::move(documents)) {}
    std::expected<fs::path, std::string> roaming_app_data() const override { return home_ / "data"; }
    std::expected<fs::path, std::string> local_app_data() const override { return home_ / "state"; }
    std::expected<fs::path, std::string> documents() const override { return documents_; }
    std::expected<fs::path, std::string> desktop() const override { return home_ / "Desktop"; }
    std::expected<fs::path, std::string> downloads() const override { return home_ / "Downloads"; }
    std::expected<fs::path, std::string> home() const override { return home_; }
    fs::path temp() const override { return home_ / "tmp"; }

  private:
    fs::path home_;
    fs::path documents_;
};

// The mask also covers the set-id and sticky bits, so a match with owner_all means exactly 0700.
fs::perms access_of(const fs::path& folder) {
    return fs::status(folder).permissions() & fs::perms::mask;
}

// A backup to the default folder failed when the home had no Documents folder.
TEST(DefaultBackupFolder, AMissingDocumentsFolderOfTheHomeIsMadeForTheFirstBackup) {
    mt::testing::TemporaryFolder root;
    const auto home = root.path() / "home";
    fs::create_directories(home);
    // The three cases part a folder that may be created from one whose absence means that
    // something is wrong.
    struct Case {
        const char* name;
        fs::path documents;
        bool written;
    } cases[] = {
        {"Documents missing in the home", home / "Documents", true},
        {"Documents present", home / "Papers", true},
        // A Documents folder elsewhere that is gone (a drive not connected) is not made.
        {"Documents missing outside the home", root.path() / "drive" / "Documents", false},
    };
    // Only "Papers" is made beforehand. The Documents folders of the first and third cases are
    // still missing when their backup begins.
    fs::create_directories(home / "Papers");
    const auto now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours(9);
    for (const auto& c : cases) {
        PlacedFolders folders(home, c.documents);
        auto context = resolve_backup_folder(folders, root.path() / "app", "com.example.app",
                                             std::string(64, 'a'));
        const auto folder = c.documents / "Marrowtindle Backups";
        // Resolving only works out the path: it gives the expected folder even where the drive is
        // missing, and the failure comes later, from the write.
        ASSERT_EQ(context.folder, folder) << c.name;
        BackupData data;
        data.created_at = "2026-12-14T09:00:00.000+00:00";
        // The time is passed in, so the result doesn't depend on the clock of the computer running
        // the test.
        const auto written = write_backup_file(context, data, now);
        if (!c.written) {
            ASSERT_FALSE(written) << c.name;
            EXPECT_EQ(backup_folder_error(written.error()),
                      "The backup folder is not available: " + folder.string() +
                          ". Check that the drive is connected, or choose another folder.")
                << c.name;
            // A folder made here would take the backups in place of the missing drive, and the
            // user would not learn that the drive is gone.
            EXPECT_FALSE(fs::exists(c.documents)) << c.name;
            continue;
        }
        ASSERT_TRUE(written) << c.name << ": " << backup_folder_error(written.error());
        EXPECT_EQ(written->parent_path(), folder) << c.name;
        // The backup folder is open to its owner alone, also where Documents was there before.
        EXPECT_EQ(access_of(folder), fs::perms::owner_all) << c.name;
    }
    // The Documents folder made in the first case is just as private as the folder inside it.
    EXPECT_EQ(access_of(home / "Documents"), fs::perms::owner_all);
}

}  // namespace
}  // namespace mt::services::backup
