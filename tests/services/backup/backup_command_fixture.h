/*
 * Runs the backup commands through a simulated app built on one temporary root, which also holds
 * the database file and the Documents folder. SetUp opens the database, gives the same shared
 * pointer to the app state and fixes the clock, so file names and times can be predicted. Tests
 * put records straight into the database, invoke a command, and read the file it wrote back
 * through open().
 */
#pragma once
// The backup commands on the simulated desktop with a real database file under a temporary
// root: records added, files made with "create_backup" and opened with this installation's keys.

#include "services/backup/backup_keys.h"
#include "services/backup/encrypted_backup.h"
#include "services/backup/password_keyring.h"
#include "services/database/database.h"
#include "services/history/transcription_history.h"

#include "support/sim_app.h"
#include "support/test_files.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

namespace mt::services::backup {

namespace fs = std::filesystem;

class BackupCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = open_database_file((root.path() / "marrowtindle.db").string(), false);
        ASSERT_TRUE(opened) << opened.error().text();
        database = *opened;
        sim.app.state->database->set(database);
        fs::create_directories(root.path() / "Documents");
        using namespace std::chrono_literals;
        // The milliseconds matter because backup names carry them: this instant becomes
        // _20261214_093015_042.
        sim.clock().set_system_now(std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} +
                                   9h + 30min + 15s + 42ms);
    }
    void add_record(const std::string& id, const std::string& created_at) {
        TranscriptionRecord record;
        record.id = id;
        record.text = "text of " + id;
        record.source = "dictation";
        record.created_at = created_at;
        record.updated_at = created_at;
        record.tags = {"a"};
        ASSERT_TRUE(upsert_transcription(*database, record));
    }
    fs::path app_data() const { return *sim.app.app_data_dir(); }
    fs::path backups() const { return root.path() / "Documents" / "Marrowtindle Backups"; }
    // The payload of a file this installation wrote.
    std::string open(const fs::path& path, std::optional<std::string> password = std::nullopt) {
        BackupContext context;
        // The key file must already exist, so this is called after a command has written a file.
        context.key = *read_key_file(app_data());
        if (auto keyring = load_password_keyring(app_data())) context.keys = keyring->keys;
        auto plain = read_backup_plaintext(context, path, password);
        // A failed read gives the error text in place of the payload, so a failed comparison shows
        // the cause.
        return plain ? *plain : backup_folder_error(plain.error());
    }
    std::string backup_now() {
        const auto made = sim.invoke("create_backup");
        EXPECT_TRUE(made) << made.error();
        // The step of one second gives the next backup a different time, and so a different name.
        sim.clock().advance(std::chrono::seconds(1));
        return made ? made->get<std::string>() : std::string();
    }

    // The order counts: root is built before sim, which takes its path, and is destroyed after it.
    mt::testing::TemporaryFolder root;
    mt::testing::SimApp sim{root.path()};
    std::shared_ptr<Database> database;
};

}  // namespace mt::services::backup
