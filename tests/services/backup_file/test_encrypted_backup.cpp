// The ".lwb" envelope: its exact bytes, the strict reader, and which key opens which file.
#include "services/backup/encrypted_backup.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

namespace mt::services::backup {
namespace {

// These 64 digits are used as text and not decoded: the tests hash the characters or run PBKDF2
// over them, so the same digits in upper case make a different key.
constexpr std::string_view kInstallationKey =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The plaintext in every sealed file here. It is 33 bytes long, so with the 16-byte GCM tag its
// ciphertext takes 49 bytes.
constexpr std::string_view kPayload = R"({"version":1,"transcriptions":[]})";

// Parentheses pick the constructor that takes a count and a value; braces would be read as a list
// of two elements.
Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// The search resumes behind the inserted text, so a replacement that itself contains `from`, such
// as "," turned into " ,\n ", is not found again. `from` must not be empty, or the loop would
// never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Copies without a length check, so `bytes` must not be longer than the key. A shorter input would
// leave the remaining key bytes zero.
AesKey key_from(const Bytes& bytes) {
    AesKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// A file sealed under `key`, with the salts and version given.
EncryptedBackup sealed_under(const AesKey& key, std::uint32_t version,
                             std::optional<Bytes> kdf_salt = std::nullopt,
                             std::optional<Bytes> password_salt = std::nullopt) {
    // Only the key, the nonce and the payload go into the seal. The version and both salts are
    // written beside it as given, which lets a test pair any key with salts or a version that do
    // not match it.
    EncryptedBackup backup;
    backup.version = version;
    backup.created_at = "2026-12-14T09:30:15.042+00:00";
    // Set before sealing, because the seal reads it from here. The value is the same in every
    // call, so files differ only where a test makes them differ.
    backup.nonce = filled(kNonceBytes, 7);
    backup.ciphertext = *aes_gcm_seal(key, backup.nonce, kPayload);
    backup.kdf_salt = std::move(kdf_salt);
    backup.password_salt = std::move(password_salt);
    return backup;
}

// The key of a file that carries no salt: one SHA-256 over the characters of the key text.
AesKey sha_key(std::string_view text) { return sha256(as_bytes(text)); }

// The key of a salted file, made from either the installation key's text or a typed password. It
// uses the iteration constant of the backup code, so the result matches what the reader derives. A
// failed derivation marks the test as failed but still returns a key.
AesKey derived(std::string_view secret, const Bytes& salt) {
    AesKey key{};
    EXPECT_TRUE(pbkdf2_sha256(secret, salt, kPbkdf2Iterations, key));
    return key;
}

// GoogleTest builds a new fixture for each test, so the folder and the file counter start afresh
// every time.
class BackupFileTest : public ::testing::Test {
  protected:
    // Returned by value, so a test can change its key, its stored keys or the password switch
    // without touching the next caller's context.
    BackupContext context() const {
        BackupContext c;
        c.key = std::string(kInstallationKey);
        return c;
    }
    std::filesystem::path write(const EncryptedBackup& backup) {
        return write_text(write_encrypted_backup(backup));
    }
    // The counter gives each file its own name (f0.lwb, f1.lwb and so on), so files written by one
    // test do not overwrite each other.
    std::filesystem::path write_text(const std::string& text) {
        const auto path = folder_.path() / ("f" + std::to_string(count_++) + ".lwb");
        testing::write_file(path, text);
        return path;
    }
    // The payload, or the user's text of the failure.
    std::string open(const BackupContext& c, const std::filesystem::path& path,
                     std::optional<std::string> password = std::nullopt) {
        // Success and failure both come back as one string, so a table row can expect a payload or
        // an error text in the same column.
        auto plain = read_backup_plaintext(c, path, password);
        return plain ? *plain : backup_folder_error(plain.error());
    }

    testing::TemporaryFolder folder_;
    int count_ = 0;
};

// Compares the whole text, so member order, the lack of white space and bytes written as decimal
// numbers are all fixed. A change in any of them fails here.
TEST_F(BackupFileTest, WriterProducesTheFixedCompactForm) {
    EncryptedBackup backup;
    backup.version = 2;
    backup.created_at = "2026-12-14T09:30:15+00:00";
    backup.nonce = {0, 1, 255};
    backup.ciphertext = {10, 200};
    backup.kdf_salt = Bytes{9};
    EXPECT_EQ(write_encrypted_backup(backup),
              R"({"version":2,"created_at":"2026-12-14T09:30:15+00:00","nonce":[0,1,255],)"
              R"("ciphertext":[10,200],"kdf_salt":[9]})");
    // An absent salt leaves its member out altogether, whereas a salt that is present but empty is
    // written as []. The reader picks the key by the salts, so the two must stay distinct.
    backup.kdf_salt.reset();
    backup.password_salt = Bytes{};
    EXPECT_EQ(write_encrypted_backup(backup),
              R"({"version":2,"created_at":"2026-12-14T09:30:15+00:00","nonce":[0,1,255],)"
              R"("ciphertext":[10,200],"password_salt":[]})");
}

TEST_F(BackupFileTest, EncryptsWithTheInstallationKeyOrTheCurrentPasswordKey) {
    const auto first = encrypt_backup(context(), kPayload, "2026-12-14T09:30:15+00:00");
    // Same key, payload and time as the first call: the salt, nonce and ciphertext may differ only
    // because each call draws a new salt and nonce.
    const auto second = encrypt_backup(context(), kPayload, "2026-12-14T09:30:15+00:00");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->version, 2U);
    ASSERT_TRUE(first->kdf_salt);
    EXPECT_EQ(first->kdf_salt->size(), 16U);
    EXPECT_FALSE(first->password_salt);
    EXPECT_EQ(first->nonce.size(), 12U);
    // GCM keeps the payload's length and the tag adds 16 bytes: 33 + 16 = 49.
    EXPECT_EQ(first->ciphertext.size(), kPayload.size() + 16);
    EXPECT_NE(first->kdf_salt, second->kdf_salt);
    EXPECT_NE(first->nonce, second->nonce);
    EXPECT_NE(first->ciphertext, second->ciphertext);
    EXPECT_EQ(open(context(), write(*first)), kPayload);

    auto with_password = context();
    with_password.password_active = true;
    // Each entry is a salt and its key in hex: 32 digits give 16 bytes of 0xaa, 64 digits give a
    // 32-byte key. The front entry is the current one; "old" is not hex, yet does no harm behind
    // it.
    with_password.keys = {{std::string(32, 'a'), std::string(64, 'b')}, {"old", "old"}};
    const auto locked = encrypt_backup(with_password, kPayload, "t");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->version, 3U);
    EXPECT_EQ(locked->password_salt, filled(16, 0xaa));
    EXPECT_FALSE(locked->kdf_salt);
    // Opens with the stored key alone, also once the password is off.
    with_password.password_active = false;
    EXPECT_EQ(open(with_password, write(*locked)), kPayload);

    with_password.password_active = true;
    // 62 hex digits make 31 bytes, one short of a key. Encryption must then fail and not fall back
    // to the installation key, which would write a file the password does not protect.
    with_password.keys.front().key = std::string(62, 'b');
    const auto unreadable = encrypt_backup(with_password, kPayload, "t");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(backup_folder_error(unreadable.error()),
              "Encryption error: The saved backup password is unreadable.");
}

// The salts choose the key: none means the hashed key text, a password salt means the stored key
// for that salt or a typed password. The first two rows carry a version that contradicts their
// salts and still open.
TEST_F(BackupFileTest, OpensEachKindOfFileAsItsSaltsSay) {
    const std::string damaged = std::string("Decryption error: ") + kDamagedBackupText;
    const std::string foreign = std::string("Decryption error: ") + kForeignKeyText;
    const std::string required =
        "This backup is protected by a backup password. Enter the password to restore it.";
    const auto salt = filled(16, 3);
    const Bytes stored_key = filled(32, 0x5c);
    auto keyed = context();
    // Stored keys are found by the file's salt, so this entry serves only files whose password
    // salt is these 16 bytes.
    keyed.keys = {{to_lower_hex(salt), to_lower_hex(stored_key)}};
    auto upper = context();
    for (auto& c : upper.key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // Sealed correctly first and resized afterwards, so the length is the only thing wrong. A
    // nonce of 11 or 13 bytes is reported as damage, not as a foreign key.
    auto short_nonce = sealed_under(sha_key(kInstallationKey), 2);
    short_nonce.nonce.resize(11);
    auto long_nonce = sealed_under(sha_key(kInstallationKey), 2);
    long_nonce.nonce.resize(13);
    auto short_cipher = sealed_under(sha_key(kInstallationKey), 2);
    // One byte less than the GCM tag alone. With the installation key this counts as a key that
    // does not fit, not as damage.
    short_cipher.ciphertext.resize(15);
    // The stored key for this salt is present, but it cannot open the cut ciphertext, and with no
    // password typed the answer is the request for one.
    auto short_locked = sealed_under(key_from(stored_key), 3, std::nullopt, salt);
    short_locked.ciphertext.resize(15);

    struct Case {
        const char* name;
        EncryptedBackup file;
        BackupContext context;
        std::string expected;
    } cases[] = {
        {"no salt, version that lies", sealed_under(sha_key(kInstallationKey), 3), context(),
         std::string(kPayload)},
        {"password salt under version 2", sealed_under(key_from(stored_key), 2, std::nullopt, salt),
         keyed, std::string(kPayload)},
        {"password salt, no key, no password",
         sealed_under(key_from(stored_key), 3, std::nullopt, salt), context(), required},
        {"password salt with a 15-byte kdf salt",
         sealed_under(key_from(stored_key), 3, filled(15, 1), salt), keyed, damaged},
        {"password salt of 15 bytes", sealed_under(key_from(stored_key), 3, std::nullopt,
                                                   filled(15, 3)),
         keyed, damaged},
        {"nonce of 11 bytes", short_nonce, context(), damaged},
        {"nonce of 13 bytes", long_nonce, context(), damaged},
        {"short ciphertext, key text", short_cipher, context(), foreign},
        {"short ciphertext, password", short_locked, keyed, required},
        {"key in upper case", sealed_under(sha_key(kInstallationKey), 2), upper, foreign},
        {"kdf salt of 15 bytes", sealed_under(sha_key(kInstallationKey), 2, filled(15, 1)),
         context(), damaged},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open(c.context, write(c.file)), c.expected) << c.name;
    }
}

// PBKDF2 runs over the key's characters, so upper-case digits fail here just as they do for files
// without a salt.
TEST_F(BackupFileTest, KdfSaltFilesDeriveFromTheKeyTextAsStored) {
    const auto salt = filled(16, 4);
    const auto file = write(sealed_under(derived(kInstallationKey, salt), 3, salt));
    EXPECT_EQ(open(context(), file), kPayload);
    auto upper = context();
    for (auto& c : upper.key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(open(upper, file), std::string("Decryption error: ") + kForeignKeyText);
}

// The context holds no stored keys, so the typed password alone decides. An empty password counts
// as none and brings the request for one, not the message about a wrong password.
TEST_F(BackupFileTest, TypedPasswordOpensWhatNoStoredKeyDoes) {
    const auto salt = filled(16, 9);
    const auto file = write(sealed_under(derived("correct horse", salt), 3, std::nullopt, salt));
    EXPECT_EQ(open(context(), file, ""),
              "This backup is protected by a backup password. Enter the password to restore it.");
    EXPECT_EQ(open(context(), file, "wrong password"),
              "That backup password is not correct for this file.");
    EXPECT_EQ(open(context(), file, "correct horse"), kPayload);
}

TEST_F(BackupFileTest, RightPasswordOnAFileThatChangedIsDamaged) {
    const auto salt = filled(16, 9);
    const auto key = derived("correct horse", salt);
    auto backup = sealed_under(key, 3, std::nullopt, salt);
    // One flipped bit is enough for the GCM tag check to fail, even with the right key.
    backup.ciphertext[0] ^= 1;
    auto keyed = context();
    // The stored key for this salt equals the one derived from the typed password. That proves the
    // password right, so the failure must lie in the file.
    keyed.keys = {{to_lower_hex(salt), to_lower_hex(key)}};
    const auto file = write(backup);
    EXPECT_EQ(open(keyed, file, "correct horse"),
              std::string("Decryption error: ") + kDamagedBackupText);
    // Without the stored key nothing tells the two apart.
    EXPECT_EQ(open(context(), file, "correct horse"),
              "That backup password is not correct for this file.");
}

TEST_F(BackupFileTest, ReaderFollowsTheStrictRules) {
    const auto good = write_encrypted_backup(sealed_under(sha_key(kInstallationKey), 2));
    // The members without the outer braces, so rows can add members before or after them and close
    // the object again.
    const auto body = good.substr(1, good.size() - 2);
    struct Case {
        const char* name;
        std::string text;
        // Only the beginning is compared, so a row can pin a full message or just the kind of
        // error.
        std::string starts_with;
    } cases[] = {
        {"empty file", "", "Serialization error: "},
        {"truncated", good.substr(0, good.size() / 2), "Serialization error: "},
        {"text after the value", good + " x", "Serialization error: "},
        {"nonce as a string", R"({"nonce":"abc",)" + body.substr(body.find("\"ciphertext\"")) +
                                  "}",
         "Serialization error: invalid type: a string in `nonce`"},
        {"missing ciphertext", R"({"version":2,"created_at":"x","nonce":[1]})",
         "Serialization error: missing field `ciphertext`"},
        {"repeated version", "{\"version\":2," + body + "}",
         "Serialization error: duplicate field `version`"},
        {"byte above 255", R"({"version":2,"created_at":"x","nonce":[256],"ciphertext":[]})",
         "Serialization error: invalid value 256"},
        {"negative byte", R"({"version":2,"created_at":"x","nonce":[-1],"ciphertext":[]})",
         "Serialization error: invalid type: a negative number"},
        {"fraction", R"({"version":2,"created_at":"x","nonce":[1.5],"ciphertext":[]})",
         "Serialization error: invalid type: a fraction"},
        {"not an object", "[1,2]", "Serialization error: "},
        {"leading zero", R"({"version":2,"created_at":"x","nonce":[01],"ciphertext":[]})",
         "Serialization error: "},
        {"exponent", R"({"version":2,"created_at":"x","nonce":[1e2],"ciphertext":[]})",
         "Serialization error: invalid type: a fraction"},
        {"four digits", R"({"version":2,"created_at":"x","nonce":[1000],"ciphertext":[]})",
         "Serialization error: invalid value 1000"},
        {"spaces inside the arrays", replace_all(good, ",", " ,\n "), std::string(kPayload)},
        {"white space and unknown members",
         " {\"extra\":{\"a\":[1,{\"b\":null}]},\"kdf_salt\":null," + body + ",\"more\":5}\n",
         std::string(kPayload)},
    };
    for (const auto& c : cases) {
        const auto got = open(context(), write_text(c.text));
        EXPECT_EQ(got.substr(0, c.starts_with.size()), c.starts_with) << c.name << ": " << got;
    }
    // Cut anywhere, the file is refused, whichever reader stops first.
    for (std::size_t length = 0; length < good.size(); length += 3) {
        // Starts with the empty file and stops short of the full length, which would open.
        const auto got = open(context(), write_text(good.substr(0, length)));
        EXPECT_TRUE(got.starts_with("Serialization error: ")) << length << ": " << got;
    }
}

TEST_F(BackupFileTest, MissingAndUnreadablePathsAreNamed) {
    const auto missing = folder_.path() / "nothing.lwb";
    EXPECT_EQ(open(context(), missing), "Backup not found: " + missing.string());
    // A folder exists, so it is not reported as missing, but it cannot be read as a file. Only the
    // ten characters of the prefix are compared.
    EXPECT_EQ(open(context(), folder_.path()).substr(0, 10), "IO error: ");
}

TEST_F(BackupFileTest, RestoreTriesEarlierKeysOnlyAfterADecryptionFailure) {
    constexpr std::string_view kEarlier =
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
    const auto by_earlier = write(sealed_under(sha_key(kEarlier), 2));
    // The first entry repeats the context's own key, which does not fit, so the search must go on
    // to the second.
    const std::vector<std::string> fallbacks{std::string(kInstallationKey), std::string(kEarlier)};
    auto plain = read_backup_plaintext_with_fallbacks(context(), by_earlier, std::nullopt,
                                                      fallbacks);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, kPayload);

    // Sealed under a key that is in neither the context nor the list; once all have failed, the
    // foreign-key text remains the answer.
    const auto nobody = write(sealed_under(sha_key(std::string(64, 'e')), 2));
    plain = read_backup_plaintext_with_fallbacks(context(), nobody, std::nullopt, fallbacks);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().detail, kForeignKeyText);

    // A password file is never handed to the fallbacks.
    const auto salt = filled(16, 3);
    // Sealed under a key that is on the fallback list, so a request for the password shows that
    // the salt was heeded and the list was not.
    const auto locked = write(sealed_under(sha_key(kEarlier), 3, std::nullopt, salt));
    plain = read_backup_plaintext_with_fallbacks(context(), locked, std::nullopt, fallbacks);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().kind, BackupErrorKind::PasswordRequired);
}

}  // namespace
}  // namespace mt::services::backup
