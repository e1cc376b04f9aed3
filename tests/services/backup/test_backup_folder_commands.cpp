// Choosing, showing and cleaning up the backup folder through the commands.
#include "services/backup/backup_cleanup.h"
#include "services/backup/backup_context.h"
#include "services/backup/backup_folder.h"
#include "services/backup/encrypted_backup.h"

#include "platform/sim/processes.h"
#include "support/sim_app.h"
#include "support/test_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

namespace fs = std::filesystem;

// This fixture opens no database: choosing, showing and cleaning up the folder are tested on files
// and settings alone.
class BackupFolderCommands : public ::testing::Test {
  protected:
    fs::path app_data() const { return *sim.app.app_data_dir(); }
    // Cleanup picks out backups by name, so the test files need the label that belongs to this app
    // identifier.
    std::string prefix() const {
        return "backup_" + *backup_file_label(sim.app.config.identifier) + "_";
    }
    mt::testing::TemporaryFolder root;
    mt::testing::SimApp sim{root.path()};
};

TEST_F(BackupFolderCommands, SetBackupFolderCases) {
    const auto chosen = root.path() / "chosen";
    fs::create_directories(chosen);
    mt::testing::write_file(root.path() / "a-file", "x");
    struct Case {
        const char* name;
        // Held as JSON and not as a string, because null is a valid choice that means the default
        // folder.
        nlohmann::json folder;
        std::string expected;  // the reply, or the error text
        // The first four cases must be refused with a text that says what to do. In the fifth, the
        // spaces, the quotes and the last slash are taken off, so the reply is the plain path.
        bool ok;
    } cases[] = {
        {"relative", "backups", "That folder is not available: backups. Choose a full folder path, such as C:\\Backups.", false},
        {"a file", (root.path() / "a-file").string(),
         "That folder is not available: " + (root.path() / "a-file").string() +
             " is a file, not a folder.",
         false},
        {"missing", (root.path() / "nothing").string(),
         "That folder is not available: " + (root.path() / "nothing").string() +
             " was not found. Create it first, or choose a folder that exists.",
         false},
        {"only quotes", "\"\"", "No folder was chosen.", false},
        {"quoted with a trailing slash", " \"" + chosen.string() + "/\" ", chosen.string(), true},
        {"default through null", nullptr, (root.path() / "Documents/Marrowtindle Backups").string(), true},
    };
    // The default folder needs Documents to exist; the command makes the folder inside it.
    fs::create_directories(root.path() / "Documents");
    // The order matters after the loop: the null case comes last and replaces the folder saved by
    // the case before it, which is what the check of the settings file relies on.
    for (const auto& c : cases) {
        const auto reply = sim.invoke("set_backup_folder", {{"folder", c.folder}});
        if (c.ok) {
            ASSERT_TRUE(reply) << c.name << ": " << reply.error();
            EXPECT_EQ(reply->get<std::string>(), c.expected) << c.name;
        } else {
            ASSERT_FALSE(reply) << c.name;
            EXPECT_EQ(reply.error(), c.expected) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_directory(root.path() / "Documents/Marrowtindle Backups"));
    // What is saved is null and not the resolved path, so the default is worked out anew on each
    // use.
    EXPECT_EQ(mt::testing::read_file(app_data() / "backup_folder.json"), "{\n  \"folder\": null\n}");
    // No probe file stays behind.
    EXPECT_TRUE(fs::is_empty(chosen));
}

TEST_F(BackupFolderCommands, RevealStartsTheFileManagerOnTheFolder) {
    // Without Documents the command fails. Unlike a first backup, showing the folder doesn't
    // create Documents.
    EXPECT_EQ(sim.invoke("reveal_backup_folder").error(),
              "The backup folder is not available: " +
                  (root.path() / "Documents/Marrowtindle Backups").string() +
                  ". Check that the drive is connected, or choose another folder.");
    fs::create_directories(root.path() / "Documents");
    ASSERT_TRUE(sim.invoke("reveal_backup_folder"));
    const auto& started = sim.processes().spawned();
    // One start for two calls: the failed call must not have launched anything. The simulated app
    // only records the program and its arguments.
    ASSERT_EQ(started.size(), 1U);
    EXPECT_EQ(started[0].program, "xdg-open");
    EXPECT_EQ(started[0].arguments,
              std::vector<std::string>{(root.path() / "Documents/Marrowtindle Backups").string()});
}

TEST_F(BackupFolderCommands, CleanupKeepsTenReadableAndLeavesDamagedOnes) {
    const auto folder = root.path() / "old";
    // Cleanup needs a backup that can be parsed, not one that can be decrypted, so the nonce and
    // ciphertext are filler bytes.
    EncryptedBackup envelope;
    envelope.created_at = "t";
    envelope.nonce = Bytes(12, 1);
    envelope.ciphertext = Bytes(20, 2);
    const auto text = write_encrypted_backup(envelope);
    std::vector<std::string> names;
    for (int i = 0; i < 15; ++i) {
        // The two-digit day makes name order the same as date order: i = 0 gives 20261201 and i =
        // 14 gives 20261215.
        names.push_back(prefix() + fmt::format("202612{:02}_090000_000.lwb", i + 1));
        // The newest and the oldest are damaged.
        mt::testing::write_file(folder / names.back(), i == 14 || i == 0 ? "{" : text);
    }
    mt::testing::write_file(folder / "notes.txt", "keep");
    const auto reply = sim.invoke("cleanup_old_backups", {{"folder", folder.string()}});
    ASSERT_TRUE(reply) << reply.error();
    // Of 15 files 2 are damaged, which leaves 13 readable. Ten of those are kept and 3 removed,
    // and as they all hold the same text, the freed size is three times its length. The damaged
    // ones appear in none of the counts.
    EXPECT_EQ(reply->dump(), fmt::format(R"({{"removed":3,"freed_bytes":{},"kept":10,"failed":0}})",
                                         3 * text.size()));
    // Damaged files are left in place at both ends of the range, and they don't use up any of the
    // ten places. If the newest one did, index 4 would be removed as well.
    EXPECT_TRUE(fs::exists(folder / names[0]));
    EXPECT_TRUE(fs::exists(folder / names[14]));
    // Indexes 1 to 3 are the oldest readable files, so they are the ones to go.
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(fs::exists(folder / names[i])) << i;
    for (int i = 4; i <= 13; ++i) EXPECT_TRUE(fs::exists(folder / names[i])) << i;
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    // The ten kept files are entered in the index, although no backup command of this installation
    // wrote them.
    EXPECT_EQ(read_backup_index(backup_index_path(app_data())).size(), 10U);
    EXPECT_EQ(sim.invoke("cleanup_old_backups", {{"folder", "relative"}}).error(),
              "Choose the folder that holds your backups.");
}

}  // namespace
}  // namespace mt::services::backup
