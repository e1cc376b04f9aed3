#pragma once
// The one error of the database layer. Its text is what the pages finally see, usually behind
// the command's own words.

#include <string>
#include <string_view>

namespace mt::services {

enum class DatabaseErrorKind { Connection, Query, NotFound, Damaged, DiskFull, ReadOnly };

// What a write that found no room says, whatever the statement was.
inline constexpr std::string_view kDatabaseDiskFullText =
    "The disk is full, so the database could not be written. Free some space on the disk and try "
    "again.";

// What a write to a database the system will not let this program change says (a read-only
// folder, file or drive).
inline constexpr std::string_view kDatabaseReadOnlyText =
    "The data folder is read-only, so Marrowtindle cannot save anything. Make the folder and its "
    "database file writable for your user, then start Marrowtindle again.";

struct DatabaseError {
    DatabaseErrorKind kind = DatabaseErrorKind::Query;
    std::string message;

    static DatabaseError connection(std::string message) {
        return {DatabaseErrorKind::Connection, std::move(message)};
    }
    static DatabaseError query(std::string message) {
        return {DatabaseErrorKind::Query, std::move(message)};
    }
    static DatabaseError not_found(std::string message) {
        return {DatabaseErrorKind::NotFound, std::move(message)};
    }
    // The file is damaged; the message is the whole sentence the user reads.
    static DatabaseError damaged(std::string message) {
        return {DatabaseErrorKind::Damaged, std::move(message)};
    }
    static DatabaseError disk_full() {
        return {DatabaseErrorKind::DiskFull, std::string(kDatabaseDiskFullText)};
    }
    static DatabaseError read_only() {
        return {DatabaseErrorKind::ReadOnly, std::string(kDatabaseReadOnlyText)};
    }
    // A sentence of its own, kept as it stands.
    bool is_plain_sentence() const {
        return kind == DatabaseErrorKind::Damaged || kind == DatabaseErrorKind::DiskFull ||
               kind == DatabaseErrorKind::ReadOnly;
    }

    // "Database connection error: …", "Query error: …" or "Record not found: …"; a damaged
    // file's sentence and a full disk's as they stand.
    std::string text() const;

    friend bool operator==(const DatabaseError&, const DatabaseError&) = default;
};

inline constexpr std::string_view kConnectionErrorPrefix = "Database connection error: ";
inline constexpr std::string_view kQueryErrorPrefix = "Query error: ";
inline constexpr std::string_view kNotFoundErrorPrefix = "Record not found: ";

inline std::string DatabaseError::text() const {
    if (is_plain_sentence()) return message;
    std::string_view prefix = kind == DatabaseErrorKind::Connection ? kConnectionErrorPrefix
                              : kind == DatabaseErrorKind::Query    ? kQueryErrorPrefix
                                                                    : kNotFoundErrorPrefix;
    std::string result(prefix);
    result += message;
    return result;
}

}  // namespace mt::services
