/*
 * Reads and writes single values of a key/value table, passing database errors on to the caller.
 */
#include "services/database/meta.h"

#include "services/database/database.h"

namespace mt::services {

std::expected<std::optional<std::string>, DatabaseError> get_meta(Database& database,
                                                                  std::string_view key) {
    auto statement = database.query("SELECT value FROM mt_meta WHERE key = ?1", key);
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    // A missing key is a normal result, not an error, and stays distinct from a key stored with an
    // empty value.
    if (!*row) return std::nullopt;
    auto value = statement->text(0);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::string>(std::move(*value));
}

std::expected<void, DatabaseError> set_meta(Database& database, std::string_view key,
                                            std::string_view value) {
    // One statement covers both cases, with no separate lookup beforehand. Here excluded.value is
    // the value the insert tried to store.
    auto changed = database.execute(
        "INSERT INTO mt_meta (key, value) VALUES (?1, ?2)\n"
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        key, value);
    if (!changed) return std::unexpected(changed.error());
    return {};
}

}  // namespace mt::services
