// The installation key file, the machine key, the key tag and the password keyring.
#include "platform/posix/file_faults.h"
#include "services/backup/backup_keys.h"
#include "services/backup/encrypted_backup.h"
#include "services/backup/password_keyring.h"

#include "support/test_files.h"

#include <cerrno>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

namespace fs = std::filesystem;

// Written in upper case on purpose: new keys are lower case, so a test can tell a stored key from
// a fresh one.
constexpr std::string_view kValidKey =
    "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// Describes a newly made key: 64 digits, with no capitals and no line break.
bool is_lower_key(const std::string& key) {
    return key.size() == 64 &&
           key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Keeps only the nine permission bits, so the file type doesn't disturb the comparison.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

class BackupKeysTest : public ::testing::Test {
  protected:
    fs::path own() const { return folder_.path() / "edition"; }
    fs::path general() const { return folder_.path() / "general"; }
    std::string machine() const { return machine_key("HOST", "user"); }
    // Each call starts again from the files on disk, so calling it twice shows what was really
    // saved.
    std::string load() { return load_installation_key(own(), general(), machine()); }
    std::string key_file() const { return testing::read_file(own() / ".encryption_key"); }

    testing::TemporaryFolder folder_;
};

TEST(MachineKey, IsTheDigestOfComputerUserAndSalt) {
    // The parts are joined without a separator, and a missing computer or user name counts as
    // empty text.
    EXPECT_EQ(machine_key("HOST", "user"),
              to_lower_hex(sha256(as_bytes("HOSTuserQuarnex_k7_hoplite_mizzle_barqy_9318"))));
    EXPECT_EQ(machine_key(std::nullopt, std::nullopt),
              to_lower_hex(sha256(as_bytes("Quarnex_k7_hoplite_mizzle_barqy_9318"))));
    // A digest written out in full catches a change to the salt or the joining that the computed
    // values above might follow.
    EXPECT_EQ(machine_key("SIM-COMPUTER", "tester"),
              "f267c79ebff2a46085eaba7f4a37e7a66c207e5826d9c6776ff2ce654bd4641f");
}

TEST_F(BackupKeysTest, StoredKeyFilesAreReadOrMovedAside) {
    struct Case {
        const char* name;
        std::string stored;
        bool kept;
    } cases[] = {
        {"upper case with a line break", std::string(kValidKey) + "\n", true},
        {"63 digits", std::string(kValidKey.substr(0, 63)), false},
        {"65 digits", std::string(kValidKey) + "0", false},
        {"a letter past f", "g" + std::string(kValidKey.substr(1)), false},
    };
    for (const auto& c : cases) {
        // Clears the files set aside by the case before, so that each case can expect exactly one.
        fs::remove_all(own());
        testing::write_file(own() / ".encryption_key", c.stored);
        const auto key = load();
        if (c.kept) {
            // The line break is dropped from the result but the letters keep their case, and the
            // file isn't rewritten. A key is text, so changing its case would change everything
            // derived from it.
            EXPECT_EQ(key, kValidKey) << c.name;
            EXPECT_EQ(key_file(), c.stored) << c.name;
            continue;
        }
        // A text of the wrong length or with a wrong letter isn't repaired by cutting or padding.
        // A new key is made and saved.
        EXPECT_TRUE(is_lower_key(key)) << c.name;
        EXPECT_EQ(key_file(), key) << c.name;
        // The unusable text is kept under another name, never deleted.
        int aside = 0;
        for (const auto& entry : fs::directory_iterator(own())) {
            if (entry.path().filename().string().starts_with(".encryption_key.damaged-")) {
                EXPECT_EQ(testing::read_file(entry.path()), c.stored) << c.name;
                ++aside;
            }
        }
        EXPECT_EQ(aside, 1) << c.name;
    }
}

TEST_F(BackupKeysTest, AdoptsTheGeneralFolderKeyUnlessItIsTheMachineKey) {
    testing::write_file(general() / ".encryption_key", std::string(kValidKey));
    // The key is copied into this edition's own folder, so both folders lead to the same key, and
    // their backups carry the same tag.
    EXPECT_EQ(load(), kValidKey);
    EXPECT_EQ(key_file(), kValidKey);
    BackupContext mine, theirs;
    mine.key = load();
    theirs.key = *read_key_file(general());
    EXPECT_EQ(backup_key_tag(mine), backup_key_tag(theirs));

    fs::remove_all(own());
    // The machine key can be worked out from the computer and user names, so finding it in the
    // general folder doesn't count as having a real key, and a new one is made.
    testing::write_file(general() / ".encryption_key", machine());
    const auto fresh = load();
    EXPECT_NE(fresh, machine());
    EXPECT_TRUE(is_lower_key(fresh));
}

TEST_F(BackupKeysTest, StoredMachineKeyIsReplacedAndNewKeysArePrivate) {
    testing::write_file(own() / ".encryption_key", machine());
    // The folder is opened to everyone first, so the 0700 expected below shows that loading
    // narrows the access of a folder that already exists.
    fs::permissions(own(), fs::perms::all);
    const auto key = load();
    EXPECT_NE(key, machine());
    EXPECT_EQ(key_file(), key);
    // The second load must return the replacement, or each start would make another key and lose
    // the backups of the last one.
    EXPECT_EQ(load(), key);
    EXPECT_EQ(mode_of(own() / ".encryption_key"), 0600U);
    EXPECT_EQ(mode_of(own()), 0700U);
}

TEST_F(BackupKeysTest, AnUnreadableKeyFileIsNeverOverwritten) {
    // A folder where the file should be cannot be read as a file.
    fs::create_directories(own() / ".encryption_key");
    // The machine key serves for this call alone and nothing is saved, since a real key may still
    // be there once the path can be read.
    EXPECT_EQ(load(), machine());
    EXPECT_TRUE(fs::is_directory(own() / ".encryption_key"));
    KeyPlaces places{own(), general(), "HOST", "user"};
    EXPECT_EQ(resolve_installation_key(places), machine());
}

TEST_F(BackupKeysTest, AKeyFileThatFailsToReadStaysByteIdentical) {
    const std::string stored(64, 'c');
    testing::write_file(own() / ".encryption_key", stored);
    platform::set_file_fault(platform::FileFault{platform::FileStep::Read, EIO});
    const auto key = load();
    // Cleared before the checks, as the last load has to read the file normally and find the old
    // key again.
    platform::set_file_fault(std::nullopt);
    // This call uses the machine key, so password-less backups pause; the file is untouched.
    EXPECT_EQ(key, machine());
    EXPECT_EQ(key_file(), stored);
    EXPECT_EQ(load(), stored);
}

TEST_F(BackupKeysTest, NoFolderAtAllUsesTheMachineKey) {
    // With no place to save a random key, each start would have a different one. The machine key
    // comes out the same each time.
    EXPECT_EQ(resolve_installation_key(KeyPlaces{std::nullopt, std::nullopt, "HOST", "user"}),
              machine());
}

TEST_F(BackupKeysTest, ThreadsRacingOnAFreshFolderShareOneKey) {
    constexpr int kThreads = 16;
    // The slots exist before the threads start and each thread writes only its own, so the vector
    // itself needs no lock.
    std::vector<std::string> keys(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { keys[i] = load(); });
    }
    for (auto& t : threads) t.join();
    const auto on_disk = key_file();
    ASSERT_TRUE(is_lower_key(on_disk));
    // Whichever thread saves first wins, and the others must return the key on disk instead of
    // their own. A thread with a different key would lock backups that no later start could open.
    for (const auto& key : keys) EXPECT_EQ(key, on_disk);
    // The threads that lost the race must also leave no temporary files or second keys behind.
    for (const auto& entry : fs::directory_iterator(own())) {
        EXPECT_EQ(entry.path().filename(), ".encryption_key");
    }
}

TEST(BackupKeyTag, NamesThePasswordSaltOrTheInstallationKey) {
    BackupContext context;
    context.key = std::string(64, 'a');
    const auto device = backup_key_tag(context);
    // The tag is the first 16 hex digits of a digest that includes a fixed text, so it names the
    // key without containing it.
    EXPECT_EQ(device, "device:" + to_lower_hex(sha256(as_bytes(
                                      "marrowtindle-backup-tag" + std::string(64, 'a'))))
                                      .substr(0, 16));
    context.keys = {{std::string(32, '1'), std::string(64, '2')}};
    // Having password keys isn't enough to change the tag. Until the password is active, new
    // backups still use the installation key.
    EXPECT_EQ(backup_key_tag(context), device);
    context.password_active = true;
    // With a password the tag uses the salt of the first key in the list, and no part of the key.
    EXPECT_EQ(backup_key_tag(context), "password:" + std::string(32, '1'));
}

class KeyringTest : public ::testing::Test {
  protected:
    // An optional, because the keyring functions also accept that there is no data folder.
    std::optional<fs::path> dir() const { return folder_.path(); }
    fs::path file() const { return folder_.path() / ".backup_passwords"; }
    testing::TemporaryFolder folder_;
};

TEST_F(KeyringTest, PasswordsAThenBThenOff) {
    ASSERT_TRUE(set_backup_password(dir(), "password A"));
    const auto after_a = *load_password_keyring(dir());
    ASSERT_TRUE(set_backup_password(dir(), "password B"));
    ASSERT_TRUE(remove_backup_password(dir()));
    const auto keyring = *load_password_keyring(dir());
    // Turning the password off clears only the flag. The keys stay, so that backups locked with
    // either password can still be opened.
    EXPECT_FALSE(keyring.active);
    ASSERT_EQ(keyring.keys.size(), 2U);
    // The newest key goes to the front: B is at index 0 and A has moved to 1, unchanged.
    EXPECT_EQ(keyring.keys[1], after_a.keys[0]);
    // Both are hex text, so 32 digits are a salt of 16 bytes and 64 digits a key of 32 bytes.
    EXPECT_EQ(keyring.keys[0].salt.size(), 32U);
    EXPECT_EQ(keyring.keys[0].key.size(), 64U);
    EXPECT_EQ(mode_of(file()), 0600U);
    BackupContext context;
    context.key = std::string(64, 'a');
    context.keys = keyring.keys;
    context.password_active = keyring.active;
    EXPECT_TRUE(backup_key_tag(context).starts_with("device:"));
    // What the file holds is the hex of the compact record.
    const auto text = testing::read_file(file());
    const auto bytes = *from_hex(text);
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()).starts_with(R"({"active":false,"keys":[{"salt":")"));
}

TEST_F(KeyringTest, WritesArePrivateWhateverTheUmaskAndAFailedOneKeepsTheOldFile) {
    const PasswordKeyring first{true, {{std::string(32, 'a'), std::string(64, 'b')}}};
    // A umask of 0 removes no permissions, so the 0600 below has to come from the save itself. The
    // umask belongs to the whole process and is put back before any check can end the test.
    const mode_t old_mask = ::umask(0);
    const auto saved = save_password_keyring(dir(), first);
    ::umask(old_mask);
    ASSERT_TRUE(saved);
    EXPECT_EQ(mode_of(file()), 0600U);
    const auto before = testing::read_file(file());
    const PasswordKeyring second{false, {}};
    // A fault at each of the three steps must leave the old file complete. That holds only if the
    // new content goes to another file first and takes the final name as the last step.
    for (const auto step : {platform::FileStep::Write, platform::FileStep::Sync,
                            platform::FileStep::Rename}) {
        platform::set_file_fault(platform::FileFault{step, EIO});
        const auto failed = save_password_keyring(dir(), second);
        platform::set_file_fault(std::nullopt);
        EXPECT_FALSE(failed) << static_cast<int>(step);
        EXPECT_EQ(testing::read_file(file()), before) << static_cast<int>(step);
        // The unfinished file must be removed as well, since it would hold password keys.
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            EXPECT_EQ(entry.path().filename(), ".backup_passwords") << static_cast<int>(step);
        }
    }
}

TEST_F(KeyringTest, ShortPasswordsAreRefusedByCharacters) {
    // Seven letters of two bytes each: 14 bytes but only 7 characters. A check that counted bytes
    // would accept this password.
    EXPECT_EQ(set_backup_password(dir(), "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")
                  .error(),
              "Use a backup password of at least 8 characters.");
    EXPECT_FALSE(fs::exists(file()));
    // Exactly eight characters is the shortest password accepted.
    EXPECT_TRUE(set_backup_password(dir(), "12345678"));
}

TEST_F(KeyringTest, FileContentsThatAreDamagedOrValid) {
    const auto hex_of = [](std::string_view json) { return to_lower_hex(as_bytes(json)); };
    // One complete key entry with the expected lengths, used by the cases that should load.
    const std::string key0 = R"({"salt":")" + std::string(32, 'a') + R"(","key":")" +
                             std::string(64, 'b') + R"("})";
    // An active keyring without keys is damaged, since nothing could lock the next backup, while
    // an inactive one may still hold old keys. An empty file is damaged too, not a keyring without
    // passwords. A repeated member is refused, because picking one of the two values would be a
    // guess.
    struct Case {
        const char* name;
        std::string content;
        bool damaged;
    } cases[] = {
        {"active with no keys", hex_of(R"({"active":true,"keys":[]})"), true},
        {"inactive with keys", hex_of(R"({"active":false,"keys":[)" + key0 + "]}"), false},
        {"empty", "", true},
        {"only white space", "  \n", true},
        {"upper-case hex", [&] {
             auto text = hex_of(R"({"active":true,"keys":[)" + key0 + "]}");
             for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return text;
         }(), false},
        {"plain JSON", R"({"active":false})", true},
        {"repeated member", hex_of(R"({"active":false,"active":false})"), true},
        {"key without salt", hex_of(R"({"keys":[{"key":"00"}]})"), true},
    };
    for (const auto& c : cases) {
        testing::write_file(file(), c.content);
        const auto keyring = load_password_keyring(dir());
        EXPECT_EQ(!keyring, c.damaged) << c.name;
        if (!keyring) {
            EXPECT_EQ(keyring.error(), kKeyringDamagedText) << c.name;
        }
    }
    // Having no folder gives a different text from damaged content, as there is no file to
    // replace.
    EXPECT_EQ(load_password_keyring(std::nullopt).error(), kKeyringUnreadableText);
    // The commands start over from an empty keyring.
    testing::write_file(file(), "zz");
    // Removing the password succeeds on a file that can't be decoded and writes a keyring that
    // loads again, so a damaged file doesn't block the command.
    ASSERT_TRUE(remove_backup_password(dir()));
    EXPECT_EQ(*load_password_keyring(dir()), PasswordKeyring{});
}

}  // namespace
}  // namespace mt::services::backup
