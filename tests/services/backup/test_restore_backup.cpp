// Restoring backups through the command on real files: the round trip, the password prompts,
// every refusal leaving the database as it was, the safety copy, and records that fail alone.
#include "backup_command_fixture.h"

#include "platform/posix/file_faults.h"
#include "platform/web/page_host.h"
#include "services/app_config/app_config.h"
#include "services/backup/backup_payload.h"
#include "services/backup/restore_marker.h"
#include "support/event_stream_reader.h"

#include <cerrno>

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

constexpr std::string_view kPassword = "long enough";
constexpr std::string_view kPasswordRequired =
    "This backup is protected by a backup password. Enter the password to restore it.";
constexpr std::string_view kWrongPassword = "That backup password is not correct for this file.";

class RestoreBackup : public BackupCommands {
  protected:
    void SetUp() override {
        BackupCommands::SetUp();
        // A stored password key: backups and restores use it without deriving a key per file.
        PasswordKeyring keyring{true, {{std::string(32, 'a'), std::string(64, 'b')}}};
        ASSERT_TRUE(save_password_keyring(app_data(), keyring));
    }
    // What a restore may change, as one text.
    std::string snapshot() {
        std::string text;
        for (const char* sql :
             {"SELECT id || '=' || text FROM transcriptions ORDER BY id",
              "SELECT term || '/' || COALESCE(vocab_set, '') FROM dictionary ORDER BY term",
              "SELECT trigger || '=' || expansion FROM expander_snippets ORDER BY trigger",
              "SELECT name FROM vocab_sets ORDER BY name"}) {
            auto rows = database->query_text_values(sql);
            EXPECT_TRUE(rows) << sql;
            for (const auto& row : rows.value_or(std::vector<std::string>{})) text += row + ";";
            text += "|";
        }
        return text;
    }
    void execute(const std::string& sql) {
        auto done = database->execute_batch(sql.c_str());
        ASSERT_TRUE(done) << done.error().text();
    }
    platform::web::InvokeResult restore(const fs::path& path,
                                        std::optional<std::string_view> password = std::nullopt) {
        nlohmann::json args = {{"backupPath", path.string()}, {"password", nullptr}};
        if (password) args["password"] = *password;
        return sim.invoke("restore_backup", args);
    }
    // A file holding `payload`, sealed with the current password key.
    fs::path seal(std::string_view payload, const std::string& name) {
        BackupContext context;
        context.keys = load_password_keyring(app_data())->keys;
        context.password_active = true;
        auto sealed = encrypt_backup(context, payload, "2026-12-14T09:30:15.042+00:00");
        EXPECT_TRUE(sealed);
        const auto path = root.path() / name;
        mt::testing::write_file(path, write_encrypted_backup(*sealed));
        return path;
    }
    // The file's text with the last byte of its tag changed.
    static std::string with_tag_changed(std::string file) {
        const auto tag_end = file.find("],\"password_salt\"");
        const auto tag_start = file.rfind(',', tag_end) + 1;
        const int last = std::stoi(file.substr(tag_start, tag_end - tag_start));
        file.replace(tag_start, tag_end - tag_start, std::to_string((last + 1) % 256));
        return file;
    }
    std::vector<fs::path> safety_copies() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(backups())) {
            if (entry.path().filename().string().starts_with("before-restore_")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

TEST_F(RestoreBackup, BackUpChangeRestoreGivesTheBackedUpDataBackAndKeepsACopyOfTheLatest) {
    add_record("a", "2026-12-01T10:00:00+00:00");
    add_record("b", "2026-12-02T10:00:00+00:00");
    execute("INSERT INTO vocab_sets (name, active, created_at) VALUES ('Clients', 1, 'c');"
            "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
            "created_at, user_modified, vocab_set) VALUES ('u1', 'Xylo', '[]', 'general', 1, "
            "'general', 'c', 0, 'Clients');"
            "INSERT INTO expander_snippets (id, trigger, expansion, category, case_sensitive, "
            "enabled, created_at, spoken_name) VALUES ('s1', '/sig', 'Regards', 'general', 0, 1, "
            "'c', '')");
    const auto path = backup_now();
    execute("UPDATE transcriptions SET text = 'changed' WHERE id = 'a';"
            "DELETE FROM transcriptions WHERE id = 'b';"
            "DELETE FROM expander_snippets; DELETE FROM dictionary WHERE id = 'u1';");
    add_record("c", "2026-12-03T10:00:00+00:00");

    const auto reply = restore(path);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(),
              R"({"transcriptions":2,"dictionary":1,"shortcuts":1,"learned_corrections":0,)"
              R"("voice_commands":0,"settings":null})");
    // Everything backed up is back; what was added since stays.
    EXPECT_EQ(snapshot(), "a=text of a;b=text of b;c=text of c;|Xylo/Clients;|/sig=Regards;|Clients;|");
    // The data just before the restore is kept in a file of its own.
    const auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1U);
    const auto kept = open(copies[0]);
    EXPECT_NE(kept.find(R"("id":"c")"), std::string::npos);
    EXPECT_NE(kept.find(R"("text":"changed")"), std::string::npos);

    // The second time merges onto the same rows: nothing doubles.
    execute("UPDATE transcriptions SET text = 'edited again' WHERE id = 'a'");
    sim.clock().advance(std::chrono::seconds(1));
    const auto again = restore(path);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)["transcriptions"], 2);
    EXPECT_EQ(snapshot(), "a=text of a;b=text of b;c=text of c;|Xylo/Clients;|/sig=Regards;|Clients;|");
}

TEST_F(RestoreBackup, APasswordFileAsksForThePasswordUntilTheRightOneIsTyped) {
    add_record("a", "2026-12-01T10:00:00+00:00");
    const auto stored = *load_password_keyring(app_data());
    ASSERT_TRUE(sim.invoke("set_backup_password", {{"password", kPassword}}));
    const auto path = backup_now();
    execute("DELETE FROM transcriptions");
    // As on another computer: no stored key of the file's salt.
    ASSERT_TRUE(save_password_keyring(app_data(), stored));
    EXPECT_EQ(restore(path).error(), kPasswordRequired);
    EXPECT_EQ(restore(path, "").error(), kPasswordRequired);
    // Each typed password costs a full key derivation, so one wrong one stands for many.
    EXPECT_EQ(restore(path, "wrong one").error(), kWrongPassword);
    EXPECT_EQ(database->query_int64("SELECT COUNT(*) FROM transcriptions").value(), 0);
    const auto opened = restore(path, kPassword);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ((*opened)["transcriptions"], 1);
}

TEST_F(RestoreBackup, EveryRefusalHasItsTextAndChangesNothing) {
    add_record("a", "2026-12-01T10:00:00+00:00");
    const auto good = backup_now();
    const std::string file = mt::testing::read_file(good);
    execute("UPDATE transcriptions SET text = 'local' WHERE id = 'a'");
    const auto before = snapshot();

    const auto write = [&](const std::string& name, const std::string& text) {
        const auto path = root.path() / name;
        mt::testing::write_file(path, text);
        return path;
    };
    const auto flipped = with_tag_changed(file);
    auto unsalted = file;
    unsalted.erase(unsalted.find(",\"password_salt\""));
    unsalted += "}";
    auto retyped = file;
    retyped.replace(retyped.find("\"nonce\":[") + 8, 1, "\"x\",");

    struct Case {
        fs::path path;
        std::optional<std::string_view> password;
        std::string error;  // the exact text, or its start when it ends with "…"
    };
    // A pipe nobody writes to: opening it used to wait for good.
    const auto pipe = root.path() / "pipe.lwb";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string damaged = "Restore failed: " + std::string(kDamagedBackupText);
    const std::string not_a_file =
        "Restore failed: IO error: this is not a regular file (a folder, pipe or device)";
    const std::vector<Case> cases = {
        {root.path() / "none.lwb", std::nullopt,
         "Restore failed: Backup not found: " + (root.path() / "none.lwb").string()},
        {pipe, std::nullopt, not_a_file},
        {root.path(), std::nullopt, not_a_file},
        // Before, the reader's words: "Serialization error: invalid type: a fraction in …".
        {write("truncated.lwb", file.substr(0, file.size() / 2)), std::nullopt, damaged},
        // The stored key does not open it, and no password was typed.
        {write("flipped.lwb", flipped), std::nullopt, std::string(kPasswordRequired)},
        {write("unsalted.lwb", unsalted), std::nullopt,
         "Restore failed: Decryption error: This backup was made on another computer or with an "
         "earlier key and cannot be opened here."},
        {write("retyped.lwb", retyped), std::nullopt, damaged},
        {seal(R"({"version":1,"created_at":"c","transcriptions":[],"settings":{},"user_data":{"dictionary":[{"id":"t","term":"x","alternatives":[],"category":"g","use_in_prompt":true,"created_at":"c"}]}})",
              "malformed.lwb"),
         std::nullopt, damaged},
    };
    for (const auto& c : cases) {
        const auto reply = restore(c.path, c.password);
        ASSERT_FALSE(reply) << c.path;
        if (c.error.ends_with("…")) {
            EXPECT_TRUE(reply.error().starts_with(c.error.substr(0, c.error.size() - 3)))
                << c.path << ": " << reply.error();
        } else {
            EXPECT_EQ(reply.error(), c.error) << c.path;
        }
        EXPECT_EQ(snapshot(), before) << c.path;
    }
    EXPECT_TRUE(safety_copies().empty());

    // A full disk while the current data is saved first: the restore does not start.
    platform::set_file_fault(platform::FileFault{platform::FileStep::Write, ENOSPC});
    const auto full = restore(good);
    platform::set_file_fault(std::nullopt);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "Restore failed: the current data could not be saved first: "
                            "Marrowtindle cannot save to the backup folder " +
                                backups().string() + ": No space left on device");
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(safety_copies().empty());

    sim.app.state->database->set(nullptr);
    EXPECT_EQ(restore(good).error(), "Database not initialized");
}

TEST_F(RestoreBackup, FailingRecordsAreNamedAndTheOthersStay) {
    std::string records;
    for (int i = 1; i <= 9; ++i) {
        const auto id = (i <= 7 ? "bad" : "good") + std::to_string(i);
        if (!records.empty()) records += ",";
        records += R"({"id":")" + id + R"(","text":"t","source":"s","duration_ms":1,"audio_length_secs":1,"created_at":"2026-12-0)" +
                   std::to_string(10 - i) + R"(","updated_at":"u","is_favorite":false,"tags":[]})";
    }
    const auto path = seal(R"({"version":7,"created_at":"c","future":{"x":[1]},"transcriptions":[)" + records +
                               R"(],"settings":{"settings":{"hotkey":"F9"}},"user_data":{"vocab_sets":[{"name":"Clients","active":false}],"later":null}})",
                           "records.lwb");
    execute("CREATE TRIGGER refuse_bad BEFORE INSERT ON transcriptions WHEN NEW.id LIKE 'bad%' "
            "BEGIN SELECT RAISE(ABORT, 'refused here'); END");
    const auto reply = restore(path);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(),
              "Restored 2 of 9 transcriptions. 7 could not be restored: bad1 (Query error: refused "
              "here), bad2 (Query error: refused here), bad3 (Query error: refused here), bad4 "
              "(Query error: refused here), bad5 (Query error: refused here), and 2 more.");
    EXPECT_EQ(snapshot(), "good8=t;good9=t;|||Clients;|");

    // Without failures the same payload (a later version with unknown members) answers its
    // summary, with the settings object handed back.
    execute("DROP TRIGGER refuse_bad");
    const auto clean = restore(path);
    ASSERT_TRUE(clean) << clean.error();
    EXPECT_EQ(clean->dump(),
              R"({"transcriptions":9,"dictionary":0,"shortcuts":0,"learned_corrections":0,)"
              R"("voice_commands":0,"settings":{"settings":{"hotkey":"F9"}}})");
}

// A restore that brings sets tells the windows through the page host, once; one without sets
// sends nothing. The event leaves after the database lock is released.
TEST_F(RestoreBackup, TheSetsChangedEventFollowsTheWrittenSets) {
    auto app_context = services::app_config::generate_app_context();
    ASSERT_TRUE(app_context) << app_context.error();
    platform::web::PageHostConfig host_config;
    host_config.assets = &app_context->assets;
    host_config.capabilities = app_context->capabilities;
    for (const auto& w : app_context->config.windows) host_config.windows.push_back({w.label, "/" + w.page});
    auto host = platform::web::PageHost::start(std::move(host_config));
    ASSERT_TRUE(host) << host.error();
    const auto url = (*host)->window_url("main").value();
    const auto port = (*host)->port();
    sim.app.pages = std::move(*host);
    struct StopHost {
        mt::testing::SimApp& sim;
        ~StopHost() { sim.app.pages->stop(); }
    };
    mt::testing::StreamReader main(port, url.substr(url.find("#token=") + 7));
    StopHost stop{sim};
    ASSERT_TRUE(main.wait_for(": open"));

    const auto with_sets = seal(R"({"version":1,"created_at":"c","transcriptions":[],)"
                                R"("settings":{},"user_data":{"vocab_sets":[{"name":"Clients","active":true}]}})",
                                "sets.lwb");
    ASSERT_TRUE(restore(with_sets));
    ASSERT_TRUE(main.wait_for("vocab-sets-changed"));
    EXPECT_EQ(snapshot(), "|||Clients;|");

    const auto without_sets = seal(R"({"version":1,"created_at":"c","transcriptions":[],"settings":{}})",
                                   "plain.lwb");
    ASSERT_TRUE(restore(without_sets));
    sim.app.pages->emit("after-the-second-restore", nullptr);
    ASSERT_TRUE(main.wait_for("after-the-second-restore"));
    std::vector<std::string> events;
    for (const auto& message : main.messages()) events.push_back(message.value("event", ""));
    EXPECT_EQ(events, (std::vector<std::string>{"vocab-sets-changed", "after-the-second-restore"}));
}

TEST_F(RestoreBackup, SettingsComeBackOnlyAsAnObjectWithMembersAndOnlyWithUserData) {
    const auto payload = [](std::string_view settings, bool user) {
        return std::string(R"({"version":1,"created_at":"c","transcriptions":[],"settings":)") +
               std::string(settings) + (user ? R"(,"user_data":{}})" : "}");
    };
    const struct {
        std::string text;
        const char* settings;
    } cases[] = {
        {payload(R"({"a":1})", true), R"({"a":1})"},
        {payload("{}", true), "null"},
        {payload("[1]", true), "null"},
        {payload(R"({"a":1})", false), "null"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto reply = restore(seal(c.text, "s" + std::to_string(n++) + ".lwb"));
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ((*reply)["settings"].dump(), c.settings) << c.text;
    }
}


// The mark a restore leaves while it works, read from inside its history writes.
std::string g_mark_seen;
fs::path g_mark_file;
void read_mark(sqlite3_context* context, int, sqlite3_value**) {
    if (g_mark_seen.empty() && fs::exists(g_mark_file)) g_mark_seen = mt::testing::read_file(g_mark_file);
    sqlite3_result_null(context);
}

// Before, a restore killed part of the way through left part of the records with no word of it.
// Now the restore marks itself as under way before its first change; a mark left by an earlier
// run is told to the page, with the file, until that file is restored to its end.
TEST_F(RestoreBackup, AKilledRestoreIsToldAtTheNextStartAndRunningItAgainCompletesIt) {
    add_record("a", "2026-12-01T10:00:00+00:00");
    add_record("b", "2026-12-02T10:00:00+00:00");
    const auto path = backup_now();
    execute("DELETE FROM transcriptions");
    g_mark_file = app_data() / kRestoreMarkerFile;
    g_mark_seen.clear();
    ASSERT_EQ(sqlite3_create_function_v2(database->handle(), "read_mark", 0, SQLITE_UTF8, nullptr,
                                         read_mark, nullptr, nullptr, nullptr),
              SQLITE_OK);
    execute("CREATE TEMP TRIGGER mark_seen AFTER INSERT ON main.transcriptions BEGIN SELECT read_mark(); END");
    const auto unfinished = [&] { return sim.invoke("get_unfinished_restore"); };

    ASSERT_TRUE(restore(path));
    execute("DROP TRIGGER mark_seen");
    // While the history was written the mark was there; at the end it is gone, and a restore of
    // this run never counts as unfinished.
    ASSERT_NE(g_mark_seen.find(R"("backup_path":")" + path + "\""), std::string::npos) << g_mark_seen;
    EXPECT_FALSE(fs::exists(g_mark_file));
    EXPECT_EQ(unfinished()->dump(), "null");

    // The same mark as a run killed after record "b" leaves it (another run's token), with "a"
    // never written.
    const auto run_at = g_mark_seen.find(R"("run":")");
    ASSERT_NE(run_at, std::string::npos);
    const auto killed_mark = g_mark_seen.substr(0, run_at) + R"("run":"an earlier run"})";
    mt::testing::write_file(g_mark_file, killed_mark);
    execute("DELETE FROM transcriptions WHERE id = 'a'");
    const auto told = unfinished();
    ASSERT_TRUE(told) << told.error();
    EXPECT_EQ(told->dump(), nlohmann::json({{"backup_path", path},
                                            {"file_name", fs::path(path).filename().string()},
                                            {"started_at", "2026-12-14T09:30:16.042+00:00"}})
                                .dump());
    // A restore that stops before its first change leaves the mark as it was.
    EXPECT_FALSE(restore(root.path() / "none.lwb"));
    EXPECT_EQ(unfinished()->dump(), told->dump());

    // Run again with the same file, it completes and the mark goes.
    ASSERT_TRUE(restore(path));
    EXPECT_EQ(snapshot(), "a=text of a;b=text of b;||||");
    EXPECT_EQ(unfinished()->dump(), "null");
    EXPECT_FALSE(fs::exists(g_mark_file));

    // Dismissed, it goes too; a file this program did not write is no mark.
    mt::testing::write_file(g_mark_file, killed_mark);
    ASSERT_TRUE(sim.invoke("dismiss_unfinished_restore"));
    EXPECT_FALSE(fs::exists(g_mark_file));
    for (const char* text : {"{", R"({"backup_path":"x"})", ""}) {
        mt::testing::write_file(g_mark_file, text);
        EXPECT_EQ(unfinished()->dump(), "null") << text;
    }
}

}  // namespace
}  // namespace mt::services::backup
