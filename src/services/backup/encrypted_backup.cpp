/*
 * Writes, reads, seals and opens the backup envelope. On the way out, encrypt_backup picks a key,
 * seals the payload and records the salt that goes with the key; write_encrypted_backup turns the
 * result into JSON text piece by piece. On the way in, the quick scanner goes first, and what it
 * declines goes through nlohmann's SAX parser into EnvelopeHandler, whose answer is final. The
 * salts then choose between open_with_password and open_with_key_text. Error kinds steer the
 * callers: only Decryption makes read_backup_plaintext_with_fallbacks go on to the other keys.
 */
#include "services/backup/encrypted_backup.h"

#include "base/logging.h"
#include "platform/posix/regular_file.h"
#include "services/backup/envelope_scanner.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace mt::services::backup {

namespace {

constexpr std::string_view kEncryptedBackupLogTarget = "marrowtindle_lib::services::file_sync";

// The decimal text of every byte value, made once.
struct ByteDigits {
    char digits[3];
    std::uint8_t length;
    // The view points into this entry and is good only while the entry lives, which for the static
    // table below is the whole run.
    std::string_view text() const { return {digits, length}; }
};
// Built at compile time without leading zeros, which JSON forbids: 207 gives '2', then 207 / 10 %
// 10 = '0', then '7', with length 3, while 7 passes both tests and gives just "7".
constexpr std::array<ByteDigits, 256> kByteDigits = [] {
    std::array<ByteDigits, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        auto& entry = table[value];
        if (value >= 100) entry.digits[entry.length++] = static_cast<char>('0' + value / 100);
        if (value >= 10) entry.digits[entry.length++] = static_cast<char>('0' + value / 10 % 10);
        entry.digits[entry.length++] = static_cast<char>('0' + value % 10);
    }
    return table;
}();

// Collects the text and hands it on whenever a piece is full.
class PieceWriter {
  public:
    // Keeps a reference to the sink, not a copy, so the function must outlive the writer. The 64
    // spare characters let append_bytes overshoot the limit by one number without growing the
    // string.
    explicit PieceWriter(const std::function<bool(std::string_view)>& sink) : sink_(sink) {
        piece_.reserve(kPiece + 64);
    }
    void append(std::string_view text) {
        piece_ += text;
        if (piece_.size() >= kPiece) flush();
    }
    void append_bytes(const Bytes& bytes) {
        piece_.push_back('[');
        // The size is checked after each number, so a large array leaves in pieces; once the sink
        // has refused one, the rest is not even formatted.
        for (std::size_t i = 0; i < bytes.size() && ok_; ++i) {
            if (i > 0) piece_.push_back(',');
            const std::string_view digits = kByteDigits[bytes[i]].text();
            piece_.append(digits);
            if (piece_.size() >= kPiece) flush();
        }
        piece_.push_back(']');
    }
    // After a refusal the text is still cleared but no longer handed on. Nothing is flushed on
    // destruction, so whoever fills the writer must call this last or lose the tail that never
    // reached kPiece.
    void flush() {
        if (ok_ && !piece_.empty()) ok_ = sink_(piece_);
        piece_.clear();
    }

  private:
    static constexpr std::size_t kPiece = 64 * 1024;
    const std::function<bool(std::string_view)>& sink_;
    std::string piece_;
    bool ok_ = true;
};

// The envelope's members, in the order the writer puts them.
enum class Member { Version, CreatedAt, Nonce, Ciphertext, KdfSalt, PasswordSalt, Unknown };
// Indexed by Member, so the names must stand in the enum's order. Unknown has no name here and
// must not be used as an index; name() handles it apart.
constexpr std::string_view kMemberNames[] = {"version",    "created_at", "nonce",
                                             "ciphertext", "kdf_salt",   "password_salt"};

Member member_of(std::string_view key) {
    for (std::size_t i = 0; i < std::size(kMemberNames); ++i) {
        if (kMemberNames[i] == key) return static_cast<Member>(i);
    }
    return Member::Unknown;
}

// Fills an EncryptedBackup from the parser's events. Depth 1 is the envelope's object; an
// unknown member's value is passed over whatever its shape.
class EnvelopeHandler : public nlohmann::json_sax<nlohmann::json> {
  public:
    EncryptedBackup backup;
    std::string error;
    bool parse_failed = false;

    // Checks the required members once the parser accepted the whole text.
    bool finish(std::size_t length) {
        // The two salts are not asked for, because their absence is valid and decides how the key
        // is made. The length serves only the error text.
        for (const auto required : {Member::Version, Member::CreatedAt, Member::Nonce,
                                    Member::Ciphertext}) {
            if (!seen(required)) {
                return fail(fmt::format("missing field `{}` at byte {}",
                                        kMemberNames[static_cast<int>(required)], length));
            }
        }
        return true;
    }

    bool null() override {
        if (skipping()) return true;
        // A null salt leaves its optional empty. Its bit in seen_ is already set by key(), so a
        // second member of that name is still refused.
        if (current_ == Member::KdfSalt || current_ == Member::PasswordSalt) {
            current_ = Member::Unknown;
            return true;
        }
        return wrong_type("null");
    }
    bool boolean(bool) override { return skipping() || wrong_type("a boolean"); }
    bool number_integer(number_integer_t) override {
        return skipping() || wrong_type("a negative number");
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (skipping()) return true;
        // A set target_ means the parser is inside one of the byte arrays, so the number is an
        // element and not a member's own value.
        if (target_ != nullptr) {
            if (value > 255) return fail(fmt::format("invalid value {} in `{}`: expected a byte",
                                                     value, name()));
            target_->push_back(static_cast<std::uint8_t>(value));
            return true;
        }
        if (current_ == Member::Version && depth_ == 1) {
            // Checked before the cast, which would otherwise wrap: 4294967296 would be stored as
            // version 0.
            if (value > UINT32_MAX) {
                return fail(fmt::format("invalid value {} for `version`: expected u32", value));
            }
            backup.version = static_cast<std::uint32_t>(value);
            return true;
        }
        return wrong_type("a number");
    }
    bool number_float(number_float_t, const string_t&) override {
        return skipping() || wrong_type("a fraction");
    }
    bool string(string_t& value) override {
        if (skipping()) return true;
        if (current_ == Member::CreatedAt && depth_ == 1) {
            // The SAX interface passes a string the handler may change, so its text can be taken
            // without a copy.
            backup.created_at = std::move(value);
            return true;
        }
        return wrong_type("a string");
    }
    bool binary(binary_t&) override { return skipping() || wrong_type("binary data"); }
    bool start_object(std::size_t) override {
        // The first object is the envelope itself. A later one is accepted only as part of an
        // unknown member's value, since no known member holds an object.
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (skip_open()) return true;
        return wrong_type("an object");
    }
    bool key(string_t& key) override {
        // Keys inside a skipped value must not touch current_ or seen_; a "nonce" nested in an
        // unknown member would otherwise clash with the real one.
        if (skip_depth_ > 0) return true;
        current_ = member_of(key);
        if (current_ == Member::Unknown) {
            skip_next_ = true;
            return true;
        }
        const auto bit = 1U << static_cast<unsigned>(current_);
        // Refused rather than overwritten, so that no envelope can mean two things depending on
        // which copy counts.
        if ((seen_ & bit) != 0) return fail(fmt::format("duplicate field `{}`", key));
        seen_ |= bit;
        return true;
    }
    bool end_object() override {
        // The result does not matter here: either a skipped object closes or the envelope does,
        // and nothing remains to be done for the latter.
        skip_close();
        return true;
    }
    bool start_array(std::size_t) override {
        // Skipping is tested first, because arrays in an unknown member may nest freely. After
        // that an array is wrong at the top level, inside a byte array, and for a member that
        // array_for does not know.
        if (skip_open()) return true;
        if (depth_ == 0) return wrong_type("an array");
        if (target_ != nullptr) return wrong_type("an array");
        target_ = array_for(current_);
        if (target_ == nullptr) return wrong_type("an array");
        target_->clear();
        return true;
    }
    bool end_array() override {
        // Only the end of an array that was being filled resets the target; one inside a skipped
        // value just lowers the skip depth.
        if (skip_close()) return true;
        target_ = nullptr;
        current_ = Member::Unknown;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        parse_failed = true;
        std::string what = e.what();
        // nlohmann's "[json.exception.parse_error.101] parse error at line 1, column 2: …"
        if (const auto colon = what.find(": "); colon != std::string::npos) {
            what.erase(0, colon + 2);
        }
        // Cuts the message before the quoted input, so the error does not repeat characters of the
        // file.
        if (const auto last = what.find("; last read:"); last != std::string::npos) {
            what.erase(last);
        }
        return fail(fmt::format("{} at byte {}", what, position));
    }

  private:
    // The value of an unknown member is passed over: a scalar at once, a container (with all
    // it holds) until it closes.
    bool skipping() {
        // Inside a skipped container every scalar passes. Otherwise skip_next_ stands for one
        // value and is used up here, so the member after it is checked again.
        if (skip_depth_ > 0) return true;
        if (!skip_next_) return false;
        skip_next_ = false;
        return true;
    }
    // Counts the containers being skipped. For "x":{"a":[1]} with x unknown, key() sets
    // skip_next_, the object raises the depth to 1 and the array to 2; the 1 is passed over, and
    // the two closings bring the depth back to 0.
    bool skip_open() {
        if (skip_depth_ == 0 && !skip_next_) return false;
        skip_next_ = false;
        ++skip_depth_;
        return true;
    }
    bool skip_close() {
        if (skip_depth_ == 0) return false;
        --skip_depth_;
        return true;
    }
    bool wrong_type(std::string_view found) {
        if (depth_ == 0) return fail(fmt::format("invalid type: {}, expected the backup record",
                                                 found));
        return fail(fmt::format("invalid type: {} in `{}`", found, name()));
    }
    std::string_view name() const {
        return current_ == Member::Unknown ? std::string_view("backup")
                                           : kMemberNames[static_cast<int>(current_)];
    }
    bool fail(std::string text) {
        // Keeps the first error and returns false, which makes the parser stop.
        if (error.empty()) error = std::move(text);
        return false;
    }
    bool seen(Member member) const { return (seen_ & (1U << static_cast<unsigned>(member))) != 0; }
    // Asking for a salt also creates it, so an empty array gives a present salt of zero bytes,
    // which the size checks before key derivation then refuse. The pointer leads into backup,
    // which must stay in place while the parser runs.
    Bytes* array_for(Member member) {
        switch (member) {
            case Member::Nonce:
                return &backup.nonce;
            case Member::Ciphertext:
                return &backup.ciphertext;
            case Member::KdfSalt:
                return &backup.kdf_salt.emplace();
            case Member::PasswordSalt:
                return &backup.password_salt.emplace();
            default:
                return nullptr;
        }
    }

    std::size_t depth_ = 0;
    std::size_t skip_depth_ = 0;
    bool skip_next_ = false;
    Member current_ = Member::Unknown;
    // Set between the start and end of a byte array, null otherwise.
    Bytes* target_ = nullptr;
    // One bit per Member value: version is bit 0, password_salt bit 5.
    unsigned seen_ = 0;
};

// `read_length` tells how many bytes the parser took, for the missing-member text.
template <class Input, class ReadLength>
std::expected<EncryptedBackup, std::string> parse_envelope(Input&& input, ReadLength read_length) {
    EnvelopeHandler handler;
    // With strict on, anything but white space after the closing brace is an error. The parser
    // also returns false when one of the handler's events does, and then the handler has already
    // noted why.
    const bool ok = nlohmann::json::sax_parse(std::forward<Input>(input), &handler,
                                              nlohmann::json::input_format_t::json,
                                              /*strict=*/true);
    if (!ok || !handler.error.empty()) {
        if (handler.error.empty()) handler.error = "invalid backup file";
        return std::unexpected(std::move(handler.error));
    }
    // The length is asked for only now, because a file's position tells how much was read only
    // after parsing.
    if (!handler.finish(read_length())) return std::unexpected(std::move(handler.error));
    return std::move(handler.backup);
}

bool derive_key(std::string_view secret, const Bytes& salt, AesKey& key) {
    return pbkdf2_sha256(secret, salt, kPbkdf2Iterations, key);
}

BackupError damaged() { return backup_error(BackupErrorKind::Decryption, kDamagedBackupText); }

// Opens a password file: a stored key of its salt, else the typed password.
std::expected<std::string, BackupError> open_with_password(
    const BackupContext& context, const EncryptedBackup& backup,
    const std::optional<std::string>& password) {
    // The caller has made sure that password_salt is present; without it this dereference would be
    // undefined.
    const auto& salt = *backup.password_salt;
    if (salt.size() != kSaltBytes || (backup.kdf_salt && backup.kdf_salt->size() != kSaltBytes)) {
        return std::unexpected(damaged());
    }
    const std::string salt_hex = to_lower_hex(salt);
    std::optional<ScopedKey> stored;
    for (const auto& entry : context.keys) {
        // Salts are compared as text, so an entry matches only when it is kept in lower-case hex.
        if (entry.salt != salt_hex) continue;
        if (auto bytes = from_hex(entry.key); bytes && bytes->size() == 32) {
            stored.emplace();
            std::copy(bytes->begin(), bytes->end(), stored->bytes.begin());
            // The decoded key now lives in stored, so the temporary copy is erased before anything
            // else can return.
            wipe(*bytes);
            if (auto plain = decrypt_backup(backup, stored->bytes)) return std::move(*plain);
        }
        // Only the first entry with this salt is tried. If its key is unreadable or fails, the
        // typed password still gets its turn.
        break;
    }
    // An empty password counts as none, so the caller is told to ask for one instead of being told
    // it was wrong.
    if (!password || password->empty()) {
        return std::unexpected(backup_error(BackupErrorKind::PasswordRequired));
    }
    ScopedKey typed;
    if (!derive_key(*password, salt, typed.bytes)) {
        return std::unexpected(backup_error(BackupErrorKind::WrongPassword));
    }
    if (auto plain = decrypt_backup(backup, typed.bytes)) return std::move(*plain);
    // The typed password is the one the stored key came from, yet the tag fails: the file
    // changed after it was written.
    if (stored && stored->bytes == typed.bytes) return std::unexpected(damaged());
    return std::unexpected(backup_error(BackupErrorKind::WrongPassword));
}

std::expected<std::string, BackupError> open_with_key_text(const BackupContext& context,
                                                           const EncryptedBackup& backup) {
    ScopedKey key;
    // With a salt the key is stretched by PBKDF2 from the installation key's text; without one it
    // is the plain SHA-256 of that text. The version is not consulted.
    if (backup.kdf_salt) {
        if (backup.kdf_salt->size() != kSaltBytes) return std::unexpected(damaged());
        if (!derive_key(context.key, *backup.kdf_salt, key.bytes)) {
            return std::unexpected(backup_error(BackupErrorKind::Decryption, kForeignKeyText));
        }
    } else {
        key.bytes = sha256(as_bytes(context.key));
    }
    if (auto plain = decrypt_backup(backup, key.bytes)) return std::move(*plain);
    // A failed tag cannot tell another installation's key from altered bytes, so both end here.
    // The kind is Decryption, which lets the fallback keys be tried.
    return std::unexpected(backup_error(BackupErrorKind::Decryption, kForeignKeyText));
}

}  // namespace

void write_encrypted_backup(const EncryptedBackup& backup,
                            const std::function<bool(std::string_view)>& sink) {
    PieceWriter out(sink);
    // Doubled braces are fmt's escape for one, so version 2 gives {"version":2,"created_at": and
    // the value follows.
    out.append(fmt::format("{{\"version\":{},\"created_at\":", backup.version));
    // dump() adds the quotes and escapes what JSON requires; it throws on text that is not valid
    // UTF-8.
    out.append(nlohmann::json(backup.created_at).dump());
    out.append(",\"nonce\":");
    out.append_bytes(backup.nonce);
    out.append(",\"ciphertext\":");
    out.append_bytes(backup.ciphertext);
    if (backup.kdf_salt) {
        out.append(",\"kdf_salt\":");
        out.append_bytes(*backup.kdf_salt);
    }
    if (backup.password_salt) {
        out.append(",\"password_salt\":");
        out.append_bytes(*backup.password_salt);
    }
    out.append("}");
    // Hands on the last piece, which for a small backup is the whole text.
    out.flush();
}

std::string write_encrypted_backup(const EncryptedBackup& backup) {
    std::string out;
    // A byte takes at most four characters, as in "255,", so this covers the ciphertext; the
    // string can still grow if the other members need more than the 256.
    out.reserve(backup.ciphertext.size() * 4 + 256);
    write_encrypted_backup(backup, [&out](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

std::expected<EncryptedBackup, std::string> read_encrypted_backup(std::string_view text) {
    // An empty result means only that the scanner declined the text, not that it is bad. The
    // strict reader decides that and words the error.
    if (auto quick = scan_encrypted_backup(text)) return std::move(*quick);
    return parse_envelope(text, [&text] { return text.size(); });
}

std::expected<EncryptedBackup, BackupError> read_encrypted_backup(std::FILE* file) {
    // The usual shape is read quickly; anything else is read again from the same place by the
    // strict reader, which gives the answer.
    if (const long start = std::ftell(file); start >= 0) {
        if (auto quick = scan_encrypted_backup(file)) return std::move(*quick);
        // The scan may have left the error flag set, and fseek does not clear that one; the check
        // after parsing would then blame the second read for it.
        std::clearerr(file);
        if (std::fseek(file, start, SEEK_SET) != 0) {
            // Copied at once, because later calls may change errno.
            const int code = errno;
            return std::unexpected(backup_error(BackupErrorKind::Io, std::strerror(code)));
        }
    }
    // The parser reads through stdio's buffer, so the file is never held whole in memory.
    auto parsed = parse_envelope(file, [file] {
        const long at = std::ftell(file);
        return at < 0 ? std::size_t{0} : static_cast<std::size_t>(at);
    });
    // Looked at before the parser's verdict: to the parser a failed read is simply the end of the
    // text, and it would be reported as malformed JSON.
    if (std::ferror(file)) {
        const int code = errno;
        return std::unexpected(backup_error(BackupErrorKind::Io, std::strerror(code)));
    }
    if (!parsed) {
        return std::unexpected(backup_error(BackupErrorKind::Serialization, parsed.error()));
    }
    return std::move(*parsed);
}

std::expected<EncryptedBackup, BackupError> encrypt_backup(const BackupContext& context,
                                                           std::string_view payload_json,
                                                           std::string created_at) {
    EncryptedBackup backup;
    backup.created_at = std::move(created_at);
    ScopedKey key;
    // The front entry is used as it stands, key and salt together, so no password is needed here
    // and nothing is derived.
    if (context.password_active && !context.keys.empty()) {
        auto key_bytes = from_hex(context.keys.front().key);
        auto salt = from_hex(context.keys.front().salt);
        const bool usable = key_bytes && key_bytes->size() == 32 && salt && salt->size() == kSaltBytes;
        if (!usable) {
            if (key_bytes) wipe(*key_bytes);
            return std::unexpected(backup_error(BackupErrorKind::Encryption,
                                                "The saved backup password is unreadable."));
        }
        std::copy(key_bytes->begin(), key_bytes->end(), key.bytes.begin());
        wipe(*key_bytes);
        backup.version = 3;
        // Stored so that a reader can find the same key by its salt or derive it again from the
        // typed password.
        backup.password_salt = std::move(*salt);
    } else {
        // A fresh salt for every file gives each its own key, though the installation key stays
        // the same.
        auto salt = random_bytes(kSaltBytes);
        if (!salt || !derive_key(context.key, *salt, key.bytes)) {
            return std::unexpected(backup_error(BackupErrorKind::Encryption,
                                                "the key could not be derived"));
        }
        backup.version = 2;
        backup.kdf_salt = std::move(*salt);
    }
    // Must be new for each call: the password branch uses one key for many files, and GCM loses
    // its protection when a nonce repeats under the same key.
    auto nonce = random_bytes(kNonceBytes);
    if (!nonce) {
        return std::unexpected(backup_error(BackupErrorKind::Encryption,
                                            "no random bytes for the nonce"));
    }
    backup.nonce = std::move(*nonce);
    auto sealed = aes_gcm_seal(key.bytes, backup.nonce, payload_json);
    if (!sealed) {
        return std::unexpected(backup_error(BackupErrorKind::Encryption,
                                            "the payload could not be encrypted"));
    }
    backup.ciphertext = std::move(*sealed);
    return backup;
}

std::optional<std::string> decrypt_backup(const EncryptedBackup& backup, const AesKey& key) {
    // Refuses a nonce of the wrong length before it reaches the cipher. To the caller this looks
    // like a failed tag, so read_backup_plaintext checks the length itself first.
    if (backup.nonce.size() != kNonceBytes) return std::nullopt;
    return aes_gcm_open(key, backup.nonce, backup.ciphertext);
}

std::expected<std::string, BackupError> read_backup_plaintext(
    const BackupContext& context, const std::filesystem::path& path,
    const std::optional<std::string>& password) {
    std::error_code status_error;
    const auto status = std::filesystem::status(path, status_error);
    // Any failure to query the path, such as a directory that may not be searched, is reported as
    // NotFound too.
    if (status_error || status.type() == std::filesystem::file_type::not_found) return std::unexpected(backup_path_error(BackupErrorKind::NotFound, path));
    // A pipe or device under the chosen name is refused at once: opening or reading it could
    // wait for good, holding the restore that nobody can cancel.
    auto opened = platform::open_regular_file(path);
    if (!opened) return std::unexpected(backup_error(BackupErrorKind::Io, std::move(opened.error())));
    auto backup = read_encrypted_backup(opened->file.get());
    // Closes the file before the slow key derivation; the envelope is in memory by now.
    opened->file.reset();
    if (!backup) return std::unexpected(std::move(backup.error()));
    // Tested before any key is made, so that a damaged nonce is not reported as a wrong password.
    if (backup->nonce.size() != kNonceBytes) return std::unexpected(damaged());
    // The password salt wins when both salts are present; kdf_salt then has only its size checked.
    if (backup->password_salt) return open_with_password(context, *backup, password);
    return open_with_key_text(context, *backup);
}

std::expected<std::string, BackupError> read_backup_plaintext_with_fallbacks(
    const BackupContext& context, const std::filesystem::path& path,
    const std::optional<std::string>& password, const std::vector<std::string>& fallback_keys) {
    auto first = read_backup_plaintext(context, path, password);
    // Other errors, such as a missing file or a wrong password, would not be cured by another
    // installation key, so they return at once.
    if (first || first.error().kind != BackupErrorKind::Decryption) return first;
    // Holds views into context.key and fallback_keys, which both outlive this call.
    std::vector<std::string_view> tried{context.key};
    for (const auto& fallback : fallback_keys) {
        if (std::find(tried.begin(), tried.end(), fallback) != tried.end()) continue;
        tried.push_back(fallback);
        BackupContext earlier;
        earlier.key = fallback;
        // Each try reads the file anew. A failure here is dropped, whatever its kind, in favour of
        // the first error.
        if (auto plain = read_backup_plaintext(earlier, path, std::nullopt)) {
            log::info(kEncryptedBackupLogTarget, "Restored backup with an earlier encryption key");
            return plain;
        }
    }
    return first;
}

}  // namespace mt::services::backup
