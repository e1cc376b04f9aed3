// The content signature and the backup state file.
#include "platform/posix/file_faults.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_state.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

using namespace std::chrono_literals;

// Pins how backup content is reduced to a signature and how the outcome of backups is kept in a
// small JSON file. The signature is a hash over a target name, the records and, if there are any,
// the settings and user lists. The state functions work on one file in the folder they are given,
// and a write that fails is reported in the log while the earlier state stays readable.
TEST(BackupSignature, GoldenValuesAndWhatCounts) {
    BackupPayload empty;
    empty.user_data = BackupUserData{};
    // Present but empty: even so, the user data adds nothing to the hashed text, which ends after
    // the "[]" of the records.
    empty.user_data->shortcuts_seeded.emplace();
    // The zero byte is added as a char, because inside a string literal it would end the text
    // there.
    const std::string plain = std::string("device:0123456789abcdef") + '\0' + "[]";
    EXPECT_EQ(backup_content_signature("device:0123456789abcdef", empty),
              to_lower_hex(sha256(as_bytes(plain))));
    // Settings, or any user list (packs included), add the second part.
    auto with_settings = empty;
    // Given with b before a; the hashed text has a first, so the order of insertion does not
    // change the signature.
    with_settings.settings = {{"b", 1}, {"a", 2}};
    EXPECT_EQ(backup_content_signature("t", with_settings),
              to_lower_hex(sha256(as_bytes(std::string("t") + '\0' + "[]" + "\x01" +
                                           R"({"a":2,"b":1})" +
                                           R"({"dictionary":[],"dictionary_deleted":[],"shortcuts":[],)"
                                           R"("shortcuts_seeded":[],"learned_corrections":[]})"))));
    auto with_pack = empty;
    with_pack.user_data->packs.push_back(BackupPack{.id = "p", .name = "Team"});
    EXPECT_NE(backup_content_signature("t", with_pack), backup_content_signature("t", empty));
    EXPECT_NE(backup_content_signature("a", empty), backup_content_signature("b", empty));
}

TEST(BackupState, SuccessClearsTheErrorAndAFailureKeepsTheSuccess) {
    mt::testing::TemporaryFolder folder;
    const auto at = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 9h + 30min;
    record_backup_error(folder.path(), "Backup failed: x", at);
    record_backup_success(folder.path(), "sig", folder.path() / "b.lwb", at + 1500ms);
    // The times show the format: 1500 ms past 09:30 is written as 09:30:01.500, and a whole
    // second, as here, has no fraction.
    record_backup_error(folder.path(), "Backup failed: y", at + 2s);
    const auto state = read_backup_state(folder.path());
    EXPECT_EQ(state.last_signature, "sig");
    EXPECT_EQ(state.last_success_at, "2026-12-14T09:30:01.500+00:00");
    EXPECT_EQ(state.last_error, "Backup failed: y");
    EXPECT_EQ(state.last_error_at, "2026-12-14T09:30:02+00:00");
    EXPECT_TRUE(mt::testing::read_file(folder.path() / "icloud_backup_state.json")
                    .starts_with("{\n  \"last_signature\": \"sig\",\n"));
    // A member of the wrong type, a number where text belongs, makes the whole file read as the
    // default state.
    mt::testing::write_file(folder.path() / "icloud_backup_state.json", R"({"last_error":5})");
    EXPECT_EQ(read_backup_state(folder.path()), BackupState{});
    // Without a folder there is nowhere to write; the call only has to return.
    record_backup_success(std::nullopt, "sig", "x", at);
}

TEST(BackupState, AWriteThatFailsKeepsTheStateBefore) {
    mt::testing::TemporaryFolder folder;
    // The log has a folder of its own so that it does not appear in the listing compared at the
    // end.
    mt::testing::TemporaryFolder logs;
    mt::testing::LogCapture log(logs.path() / "backup.log");
    const auto at = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 9h;
    record_backup_success(folder.path(), "sig", folder.path() / "b.lwb", at);
    const auto before = read_backup_state(folder.path());
    platform::set_file_fault(platform::FileFault{platform::FileStep::Write, ENOSPC});
    record_backup_error(folder.path(), "Backup failed: x", at + 1s);
    // Cleared before the checks, so that the fault covers the one call above and does not reach
    // later tests.
    platform::set_file_fault(std::nullopt);
    EXPECT_TRUE(log.has_message("Could not save backup state: No space left on device"));
    EXPECT_EQ(read_backup_state(folder.path()), before);
    // The state file is alone in the folder: the failed write left no partial or temporary file
    // beside it.
    EXPECT_EQ(mt::testing::names_in(folder.path()),
              std::vector<std::string>{"icloud_backup_state.json"});
}

}  // namespace
}  // namespace mt::services::backup
