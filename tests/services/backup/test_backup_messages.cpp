// The texts of backup errors, as the design words them: tests that compared a reply with the
// code's own constant passed whatever the constant said.
#include "services/backup/backup_error.h"
#include "services/backup/backup_writer.h"
#include "services/backup/password_keyring.h"

#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

// Pins the exact wording of backup failures. Errors built by backup_error for a table of kinds go
// through backup_folder_error, and the result is compared with a sentence written out here in
// full; three further constants are compared directly. Rewording one of these texts in the code
// means changing it here as well.
TEST(BackupMessages, EveryErrorKindHasItsText) {
    using K = BackupErrorKind;
    // Where the detail lands depends on the kind: Io puts it after a prefix, so "disk full" gives
    // "IO error: disk full", while FolderUnavailable sets the path inside the sentence.
    // FolderNotWritable takes two details, the folder and then the reason. NoFolder,
    // PasswordRequired and WrongPassword are built without one.
    const std::pair<BackupError, std::string_view> texts[] = {
        {backup_error(K::NoFolder), "The backup folder is not available"},
        {backup_error(K::Encryption, "x"), "Encryption error: x"},
        {backup_error(K::Decryption, kDamagedBackupText),
         "Decryption error: This backup file is damaged and cannot be restored."},
        {backup_error(K::Decryption, kForeignKeyText),
         "Decryption error: This backup was made on another computer or with an earlier key and "
         "cannot be opened here."},
        {backup_error(K::Io, "disk full"), "IO error: disk full"},
        {backup_error(K::Serialization, "bad"), "Serialization error: bad"},
        {backup_error(K::FolderUnavailable, "/b"),
         "The backup folder is not available: /b. Check that the drive is connected, or choose "
         "another folder."},
        {backup_error(K::FolderNotWritable, "/b", "denied"),
         "Marrowtindle cannot save to the backup folder /b: denied"},
        {backup_error(K::NotFound, "/b/x.lwb"), "Backup not found: /b/x.lwb"},
        {backup_error(K::PasswordRequired),
         "This backup is protected by a backup password. Enter the password to restore it."},
        {backup_error(K::WrongPassword), "That backup password is not correct for this file."},
    };
    // EXPECT_EQ does not end the test, so one run reports every row that differs.
    for (const auto& [error, text] : texts) EXPECT_EQ(backup_folder_error(error), text);
    EXPECT_EQ(kBackupKeyUnreadableText,
              "The backup key could not be read. Unlock the Keychain or restart Marrowtindle and "
              "try again.");
    EXPECT_EQ(kKeyringUnreadableText,
              "The saved backup password could not be read. Unlock the Keychain and try again.");
    EXPECT_EQ(kKeyringDamagedText, "The saved backup password is damaged. Set the backup password again.");
}

}  // namespace
}  // namespace mt::services::backup
