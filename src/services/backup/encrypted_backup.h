#pragma once
// The ".lwb" file: a compact JSON envelope around the AES-256-GCM ciphertext of the payload.
// The salts it carries, not its version number, say which key opens it.

#include "services/backup/backup_context.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_error.h"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::backup {

struct EncryptedBackup {
    std::uint32_t version = 2;
    std::string created_at;
    Bytes nonce;
    Bytes ciphertext;  // the tag is its last 16 bytes
    std::optional<Bytes> kdf_salt;
    std::optional<Bytes> password_salt;
};

// The compact JSON bytes, members in their fixed order, absent salts left out.
std::string write_encrypted_backup(const EncryptedBackup& backup);
// The same bytes handed to `sink` in pieces of a few dozen kilobytes, so that the text (about
// four bytes per ciphertext byte) is never whole in memory. Stops at the first false.
void write_encrypted_backup(const EncryptedBackup& backup,
                            const std::function<bool(std::string_view)>& sink);

// Reads an envelope under the strict rules: members in any order, unknown ones skipped,
// a repeated member or text after the value refused, byte arrays of integers 0 to 255 only,
// a null salt read as absent. The byte arrays go straight into bytes; no tree of the document
// is built. The error is the reader's sentence.
std::expected<EncryptedBackup, std::string> read_encrypted_backup(std::string_view text);
// The same from an open file, read as it is parsed. Io carries the system's text of a failed
// read; Serialization the reader's sentence.
std::expected<EncryptedBackup, BackupError> read_encrypted_backup(std::FILE* file);

// Encrypts the payload JSON: with the newest password key when a password is on, else with a
// key derived from the installation key under a fresh salt.
std::expected<EncryptedBackup, BackupError> encrypt_backup(const BackupContext& context,
                                                           std::string_view payload_json,
                                                           std::string created_at);

// The plaintext when the tag verifies under `key`; nothing otherwise, never a partial result.
std::optional<std::string> decrypt_backup(const EncryptedBackup& backup, const AesKey& key);

// Opens the file at `path` with the context's installation key and password keys, or the
// typed password, and returns the payload JSON text (not yet parsed).
std::expected<std::string, BackupError> read_backup_plaintext(
    const BackupContext& context, const std::filesystem::path& path,
    const std::optional<std::string>& password);

// The restore's order: the context first, then, only when that fails with Decryption, each of
// `fallback_keys` (no password keys, no password); one equal to the context's key or to an
// earlier fallback is skipped. The first attempt's error stands when every fallback fails.
std::expected<std::string, BackupError> read_backup_plaintext_with_fallbacks(
    const BackupContext& context, const std::filesystem::path& path,
    const std::optional<std::string>& password, const std::vector<std::string>& fallback_keys);

}  // namespace mt::services::backup
