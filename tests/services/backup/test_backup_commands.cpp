// Backups through the commands, on the simulated desktop with a real database: backup now,
// export, the settings record, pruning by the index, and the password commands.
#include "backup_command_fixture.h"
#include "commands/automatic_backup_job.h"
#include "platform/posix/file_faults.h"
#include "services/backup/backup_folder.h"
#include "services/backup/backup_leftovers.h"
#include "services/backup/backup_state.h"
#include "support/scoped_time_zone.h"

#include <cerrno>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

using namespace std::chrono_literals;

TEST_F(BackupCommands, BackupNowCarriesHistorySortedSettingsAndUserData) {
    // "b" and "a" share a creation time and "c" is a day newer, and they are added out of order.
    // The payload must list c, a, b: newest first, then by id where the times are equal.
    add_record("b", "2026-12-01T10:00:00+00:00");
    add_record("a", "2026-12-01T10:00:00+00:00");
    add_record("c", "2026-12-02T10:00:00+00:00");
    // The keys are given out of order at both levels. In the payload "alpha" comes before "zeta",
    // and inside it "b" before "y".
    ASSERT_TRUE(sim.invoke("set_backup_settings", {{"settings", {{"zeta", 1}, {"alpha", {{"y", 2}, {"b", 3}}}}}}));
    const auto path = backup_now();
    // The name is made of the label for this app identifier and the time of the clock, to the
    // millisecond.
    EXPECT_EQ(fs::path(path).filename().string(),
              "backup_" + *backup_file_label(sim.app.config.identifier) +
                  "_20261214_093015_042.lwb");
    EXPECT_EQ(fs::path(path).parent_path(), backups());
    const auto payload = open(path);
    EXPECT_TRUE(payload.starts_with(
        R"({"version":1,"created_at":"2026-12-14T09:30:15.042+00:00","transcriptions":[{"id":"c",)"))
        << payload;
    EXPECT_LT(payload.find(R"("id":"a")"), payload.find(R"("id":"b")"));
    EXPECT_NE(payload.find(R"("settings":{"alpha":{"b":3,"y":2},"zeta":1},"user_data":{"dictionary":[)"),
              std::string::npos)
        << payload;
    EXPECT_NE(payload.find(R"("shortcuts_seeded":[)"), std::string::npos);
    // The index must describe the file that was really written, name and size, since pruning works
    // from these entries.
    const auto index = read_backup_index(backup_index_path(app_data()));
    ASSERT_EQ(index.size(), 1U);
    EXPECT_EQ(index[0].name, fs::path(path).filename().string());
    EXPECT_EQ(index[0].size, fs::file_size(path));
    // A success records the path and a signature of 64 characters, and leaves no error behind.
    const auto state = read_backup_state(app_data());
    EXPECT_EQ(state.last_backup_file, path);
    EXPECT_EQ(state.last_signature->size(), 64U);
    EXPECT_FALSE(state.last_error);
}

// Backup times were the local time with a UTC label: off by the zone's offset outside UTC.
TEST_F(BackupCommands, BackupTimesAreUtcInAnyZone) {
    // New York is five hours behind UTC in December, so a local time would show as 04:30:15 here.
    // The expected 09:30:15 can come only from UTC.
    mt::testing::ScopedTimeZone zone("America/New_York");
    add_record("a", "2026-12-01T10:00:00+00:00");
    const auto path = backup_now();
    EXPECT_TRUE(path.ends_with("_20261214_093015_042.lwb")) << path;
    EXPECT_TRUE(
        open(path).starts_with(R"({"version":1,"created_at":"2026-12-14T09:30:15.042+00:00",)"));
    // The status must give the same UTC time as the file name and the payload.
    EXPECT_EQ(sim.invoke("get_sync_status").value()["last_backup"],
              "2026-12-14T09:30:15.042+00:00");
}

TEST_F(BackupCommands, PruningKeepsTheTenNewestOfThisInstallationsOwn) {
    // Another computer's backup in the same folder, older than all of ours.
    fs::create_directories(backups());
    // The label is the same as in this installation's names and the date is the oldest, so neither
    // name nor age marks the file as foreign. What sets it apart is that it was never entered in
    // the index.
    const auto foreign = backups() / ("backup_" + *backup_file_label(sim.app.config.identifier) +
                                      "_20200101_000000_000.lwb");
    mt::testing::write_file(foreign, "{}");
    // Password backups use the stored key: no derivation per file.
    ASSERT_TRUE(sim.invoke("set_backup_password", {{"password", "long enough"}}));
    std::vector<std::string> made;
    // backup_now moves the clock on by a second each time, so the files are made in a clear order.
    // The eleventh backup goes past the limit of ten, and the first one made has to go.
    for (int i = 0; i < 11; ++i) made.push_back(backup_now());
    EXPECT_FALSE(fs::exists(made.front()));
    for (std::size_t i = 1; i < made.size(); ++i) EXPECT_TRUE(fs::exists(made[i])) << i;
    EXPECT_TRUE(fs::exists(foreign));
    // The entry of the pruned file leaves the index together with the file: eleven made, ten
    // listed.
    EXPECT_EQ(read_backup_index(backup_index_path(app_data())).size(), 10U);
}

TEST_F(BackupCommands, ExportWritesTheTargetAndLeavesNoTemporaryFile) {
    add_record("a", "2026-12-01T10:00:00+00:00");
    const auto target = root.path() / "Documents" / "export.lwb";
    // The target already exists, so the export has to replace its content.
    mt::testing::write_file(target, "old");
    const auto exported = sim.invoke("export_transcriptions", {{"exportPath", target.string()}});
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(exported->get<std::string>(), target.string());
    // Reading through open() shows that an export is locked with the same keys as a backup.
    EXPECT_NE(open(target).find(R"("id":"a")"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
    }
    // A folder that does not exist: the old content of nothing is lost, and the text says why.
    const auto failed = sim.invoke("export_transcriptions",
                                   {{"exportPath", (root.path() / "Documents/none/x.lwb").string()}});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Export failed: Could not open the chosen folder: "))
        << failed.error();
    // Neither the export that worked nor the one that failed may create the index. An exported
    // file belongs to the user, and an entry would put it among the files that pruning counts and
    // deletes.
    EXPECT_FALSE(fs::exists(app_data() / "backup_index.json"));
}

// Before, the page's path went straight to the writer: "/dev/zero", a "../" path or a name cut at
// its NUL were replaced with an export. Only a .lwb file in the user's own folders is written.
TEST_F(BackupCommands, ExportWritesOnlyABackupFileInTheUsersFolders) {
    add_record("a", "2026-12-01T10:00:00+00:00");
    const auto documents = root.path() / "Documents";
    // An ordinary open of a pipe for writing waits until someone reads from it, so the command has
    // to look at the type of the path first. Otherwise this test would hang instead of fail.
    ASSERT_EQ(::mkfifo((documents / "pipe.lwb").c_str(), 0600), 0);
    fs::create_directory(documents / "folder.lwb");
    mt::testing::write_file(root.path() / "outside.lwb", "kept");
    // The link has a valid name inside Documents but leads to a file outside, so a check of the
    // path text alone would accept it.
    fs::create_symlink(root.path() / "outside.lwb", documents / "link.lwb");
    // The length of 6 is given because a plain literal would end at its first character, the NUL.
    // The whole string ends in ".lwb" and passes the ending check, but a system call would see
    // just the part up to "a".
    const std::string nul_name = (documents / "a").string() + std::string("\0b.lwb", 6);
    struct Case {
        std::string path;
        std::string answer;
    };
    // The answers also fix the order of the checks. "/dev/zero" is outside the user's folders too,
    // yet it is refused for its ending, so the ending comes first. The paths with a good ending
    // are then refused for their folder, and those inside Documents for what is found at the path.
    const Case cases[] = {
        {"/dev/zero", "Export failed: Save the export as a .lwb file."},
        {(documents / "export.txt").string(), "Export failed: Save the export as a .lwb file."},
        {"../../../../../../etc/passwd.lwb",
         "Export failed: Save the export in your Downloads, Desktop or Documents folder."},
        {(root.path() / "outside.lwb").string(),
         "Export failed: Save the export in your Downloads, Desktop or Documents folder."},
        {(documents / "link.lwb").string(), "Export failed: Choose a different file name for the export."},
        {(documents / "pipe.lwb").string(),
         "Export failed: IO error: something other than a regular file is at this path (a "
         "folder, link, pipe or device)"},
        {(documents / "folder.lwb").string(),
         "Export failed: IO error: something other than a regular file is at this path (a "
         "folder, link, pipe or device)"},
        {nul_name, "Export failed: IO error: the path holds a NUL character"},
    };
    for (const auto& c : cases) {
        const auto failed = sim.invoke("export_transcriptions", {{"exportPath", c.path}});
        ASSERT_FALSE(failed) << c.path;
        EXPECT_EQ(failed.error(), c.answer) << c.path;
    }
    // The refusals must also leave everything as it was: the pipe is still a pipe, the link's
    // target keeps its text, and no file exists under the name cut at the NUL.
    EXPECT_EQ(fs::symlink_status(documents / "pipe.lwb").type(), fs::file_type::fifo);
    EXPECT_EQ(mt::testing::read_file(root.path() / "outside.lwb"), "kept");
    EXPECT_FALSE(fs::exists(documents / "a"));
}

// Before, a backup killed while writing left its temporary file in the folder for good: the
// next start removes those of the backup folder and of the data folder (where a safety copy
// goes without a backup folder), and so does the next backup.
TEST_F(BackupCommands, TheStartAndTheNextBackupRemoveTheTemporaryFilesOfAKilledOne) {
    // A child that ends at once supplies a process number that was real and is no longer running.
    // It leaves through _exit so that it doesn't run the exit handlers or flush the buffers it
    // shares with the test process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    // The wait is needed because a finished child keeps its process number until its parent has
    // collected it, and would still look alive.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    fs::create_directories(backups());
    const auto leftover = [&](const fs::path& folder, const std::string& name, std::uint64_t pid) {
        // The temporary name is the final name followed by ".tmp-", the number of the writing
        // process, and a counter.
        const auto path = folder / (name + ".lwb.tmp-" + std::to_string(pid) + "-0");
        mt::testing::write_file(path, std::string(4096, 'x'));
        return path;
    };
    const auto dead = static_cast<std::uint64_t>(child);
    // The test's own number stands for a backup that is still being written, whose file must be
    // left alone.
    const auto self = static_cast<std::uint64_t>(::getpid());
    // Both ways of cleaning up get the same set of files, so the rounds differ only in which
    // folders are searched.
    for (const bool at_start : {true, false}) {
        SCOPED_TRACE(at_start ? "at the start" : "at the next backup");
        const auto killed = leftover(backups(), "backup_20261201_000000_000", dead);
        const auto killed_restore = leftover(backups(), "before-restore_20261201_000000_000", dead);
        const auto in_data = leftover(app_data(), "before-restore_20261201_000000_002", dead);
        const auto running = leftover(backups(), "backup_20261201_000000_001", self);
        // This name has the same kind of ending, but its first part isn't that of a backup.
        const auto other = backups() / "notes.txt.tmp-1-0";
        mt::testing::write_file(other, "not ours");
        if (at_start) {
            commands::remove_backup_leftovers_at_start(sim.app);
        } else {
            backup_now();
        }
        EXPECT_FALSE(fs::exists(killed));
        EXPECT_FALSE(fs::exists(killed_restore));
        // Only the start searches the data folder. The next backup cleans just the backup folder,
        // so this file is still there in the second round.
        EXPECT_EQ(fs::exists(in_data), !at_start);
        EXPECT_TRUE(fs::exists(running));
        EXPECT_TRUE(fs::exists(other));
        // Removing a path that is already gone is not an error, so this line serves both rounds.
        fs::remove(in_data);
    }
    const std::uint32_t pid = 12;
    EXPECT_EQ(backup_temporary_owner("backup_a.lwb.tmp-12-3"), pid);
    // Each name breaks one part of the pattern: no temporary ending, no counter, a process number
    // that isn't digits, an empty one, a first part that isn't a backup's, and 99999999999, which
    // is above the 32-bit limit of 4294967295.
    for (const char* name : {"backup_a.lwb", "backup_a.lwb.tmp-12", "backup_a.lwb.tmp-x-1", "backup_a.lwb.tmp--1",
                             "export.lwb.tmp-12-3", "backup_a.lwb.tmp-99999999999-1"}) {
        EXPECT_FALSE(backup_temporary_owner(name)) << name;
    }
}

// Before, a full disk on the first backup said to unlock the Keychain: the key could not be
// saved, and that pause named only an unreadable key.
TEST_F(BackupCommands, AFullDiskIsNamedAsTheCauseOfAFailedBackup) {
    struct Case {
        int error;
        bool key_saved_before;
        std::string text;
    };
    // With no saved key, the write that fails is the one for the key file. A full disk and a
    // used-up quota share a text that names the disk, while EIO keeps the general one about the
    // key. With the key already saved, the same fault hits the backup file, and the text names the
    // folder.
    const std::vector<Case> cases = {
        {ENOSPC, false,
         "Backup failed: The disk is full, so the backup key could not be saved. Free some space "
         "on the disk and try again."},
        {EDQUOT, false,
         "Backup failed: The disk is full, so the backup key could not be saved. Free some space "
         "on the disk and try again."},
        {EIO, false,
         "Backup failed: The backup key could not be read. Unlock the Keychain or restart "
         "Marrowtindle and try again."},
        {ENOSPC, true,
         "Backup failed: Marrowtindle cannot save to the backup folder " + backups().string() +
             ": No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts without a key file, because the case before may have left one.
        fs::remove(app_data() / ".encryption_key");
        // A backup that works saves the key again, so the fault set next can't hit the key file.
        if (c.key_saved_before) backup_now();
        platform::set_file_fault(platform::FileFault{platform::FileStep::Write, c.error});
        const auto failed = sim.invoke("create_backup");
        // The fault is cleared before the checks, so a check that ends the test can't leave it set
        // for the tests that follow.
        platform::set_file_fault(std::nullopt);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.text);
    }
}

TEST_F(BackupCommands, PasswordMakesNewBackupsNeedItOrTheStoredKey) {
    add_record("a", "2026-12-01T10:00:00+00:00");
    // "short" has five characters, and the refusal must come before anything is stored.
    EXPECT_EQ(sim.invoke("set_backup_password", {{"password", "short"}}).error(),
              "Use a backup password of at least 8 characters.");
    ASSERT_TRUE(sim.invoke("set_backup_password", {{"password", "long enough"}}));
    const auto locked = backup_now();
    // open() loads the stored keyring, so this installation reads its own locked backup without
    // asking for the password.
    EXPECT_NE(open(locked).find(R"("id":"a")"), std::string::npos);
    // This context has the installation key but no keyring, like a computer where the password was
    // never set. The file has to ask for the password, and the password alone must then be enough.
    BackupContext bare;
    bare.key = *read_key_file(app_data());
    EXPECT_EQ(read_backup_plaintext(bare, locked, std::nullopt).error().kind,
              BackupErrorKind::PasswordRequired);
    EXPECT_TRUE(read_backup_plaintext(bare, locked, "long enough"));
    ASSERT_TRUE(sim.invoke("remove_backup_password"));
    const auto plain = backup_now();
    // With the password removed, new backups are locked with the installation key again, so the
    // same bare context reads them.
    EXPECT_TRUE(read_backup_plaintext(bare, plain, std::nullopt));
}

TEST_F(BackupCommands, HourlyJobBacksUpOnlyWhenOnAndChanged) {
    add_record("a", "2026-12-01T10:00:00+00:00");
    // The folder is made by the first backup, and a directory iterator throws on a missing folder,
    // so that case counts as zero.
    const auto files = [&] {
        return fs::exists(backups()) ? std::distance(fs::directory_iterator(backups()),
                                                     fs::directory_iterator())
                                     : 0;
    };
    commands::automatic_backup_job(sim.app);
    EXPECT_EQ(files(), 0);
    // The part before the bar is the time of the last backup, which is still empty.
    EXPECT_EQ(sim.invoke("get_backup_activity")->get<std::string>(), "|");
    ASSERT_TRUE(sim.invoke("set_icloud_backup_enabled", {{"enabled", true}}));
    commands::automatic_backup_job(sim.app);
    EXPECT_EQ(files(), 1);
    // The time moves on but the records don't change. The next run must see that nothing is new
    // and leave the count at one, so the passing of time alone is no reason for a backup.
    sim.clock().advance(1s);
    commands::automatic_backup_job(sim.app);
    EXPECT_EQ(files(), 1);
    add_record("b", "2026-12-02T10:00:00+00:00");
    commands::automatic_backup_job(sim.app);
    EXPECT_EQ(files(), 2);
    // The second file was written one second after the first, so the time is now 09:30:16. The run
    // that skipped its backup has left no error after the bar.
    EXPECT_EQ(sim.invoke("get_backup_activity")->get<std::string>(),
              "2026-12-14T09:30:16.042+00:00|");
    ASSERT_TRUE(sim.invoke("set_icloud_backup_enabled", {{"enabled", false}}));
}

TEST_F(BackupCommands, SwitchedOffWhileARunGathersItsPayloadWritesNothing) {
    add_record("a", "2026-12-01T10:00:00+00:00");
    ASSERT_TRUE(sim.invoke("set_icloud_backup_enabled", {{"enabled", true}}));
    // Declared outside the block, so that the join comes after the database lock is released.
    // Joining inside would wait for ever, as the job needs that lock to finish.
    std::thread job;
    {
        // The run waits for the database while it holds the backup lock.
        auto held = sim.app.state->database->lock();
        job = std::thread([&] { commands::automatic_backup_job(sim.app); });
        // A failed try_lock proves that the job now holds the backup lock. A successful one means
        // that it hasn't got there yet, so the lock is given back at once and the loop tries
        // again.
        for (;;) {
            if (!backup_lock().try_lock()) break;
            backup_lock().unlock();
            std::this_thread::yield();
        }
        // The switch must answer while the job holds the backup lock and this thread holds the
        // database. It can't wait for either one, or the test would stop here.
        ASSERT_TRUE(sim.invoke("set_icloud_backup_enabled", {{"enabled", false}}));
    }
    // The job gets the database now and goes on after the switch was turned off, so it has to look
    // at the setting again before it writes.
    job.join();
    EXPECT_FALSE(fs::exists(backups()));
    // A run stopped in this way counts as neither a success nor a failure, so the recorded state
    // keeps its defaults.
    EXPECT_EQ(read_backup_state(app_data()), BackupState{});
}

TEST_F(BackupCommands, SyncStatusCountsTheFolderAndFallsBackToTheState) {
    // A stored password key: no key derivation per backup.
    ASSERT_TRUE(save_password_keyring(
        app_data(), PasswordKeyring{true, {{std::string(32, 'a'), std::string(64, 'b')}}}));
    const auto status = [&] { return sim.invoke("get_sync_status").value(); };
    const std::string folder = backups().string();
    // Comparing the whole text also fixes the names and order of the members, and that values
    // still unknown are sent as null and not left out.
    EXPECT_EQ(status().dump(),
              R"({"is_available":true,"backup_path":")" + folder +
                  R"(","last_backup":null,"backup_count":0,"password_protected":true,)"
                  R"("last_error":null,"last_error_at":null,"password_error":null,"folder_custom":false})");
    const auto path = backup_now();
    EXPECT_EQ(status()["last_backup"], "2026-12-14T09:30:15.042+00:00");
    EXPECT_EQ(status()["backup_count"], 1);
    // A damaged keyring is reported, and the folder is still counted.
    mt::testing::write_file(app_data() / ".backup_passwords", "zz");
    auto damaged = status();
    EXPECT_EQ(damaged["password_error"], std::string(kKeyringDamagedText));
    EXPECT_EQ(damaged["password_protected"], false);
    EXPECT_EQ(damaged["backup_count"], 1);
    // No readable backup left, but the recorded one is still there: its success time counts.
    mt::testing::write_file(path, "not a backup any more");
    auto recorded = status();
    // The time now comes from the recorded state and not from the file, whose content no longer
    // gives one.
    EXPECT_EQ(recorded["last_backup"], *read_backup_state(app_data()).last_success_at);
    EXPECT_EQ(recorded["backup_count"], 1);
}

TEST_F(BackupCommands, AnswersWithoutADatabase) {
    sim.app.state->database->set(nullptr);
    // The commands get no arguments at all, not even the path an export needs, so the missing
    // database must be reported before the arguments are looked at.
    for (const char* name : {"create_backup", "export_transcriptions"}) {
        EXPECT_EQ(sim.invoke(name).error(), "Database not initialized") << name;
    }
    EXPECT_EQ(sim.invoke("set_backup_settings", {{"settings", nullptr}}).error(),
              "Database not initialized");
}

}  // namespace
}  // namespace mt::services::backup
