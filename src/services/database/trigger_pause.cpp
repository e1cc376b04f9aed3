/*
 * Flips SQLite's per-connection trigger setting: begin turns it off, and end or the destructor
 * turns it on. The end state is on, not whatever held before, so pauses on one connection must not
 * be nested.
 */
#include "services/database/trigger_pause.h"

#include "services/database/database.h"

#include <sqlite3.h>

namespace mt::services {
namespace {

std::expected<void, DatabaseError> set_triggers(Database& database, bool on) {
    int now = -1;
    if (sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, on ? 1 : 0, &now) != SQLITE_OK ||
        now != (on ? 1 : 0)) {
        return std::unexpected(DatabaseError::query(sqlite3_errmsg(database.handle())));
    }
    return {};
}

}  // namespace

std::expected<TriggerPause, DatabaseError> TriggerPause::begin(Database& database) {
    if (auto paused = set_triggers(database, false); !paused) return std::unexpected(paused.error());
    return TriggerPause(&database);
}

std::expected<void, DatabaseError> TriggerPause::end() {
    if (database_ == nullptr) return {};
    Database& database = *database_;
    // Cleared before switching, so a later call, the destructor's included, does nothing.
    database_ = nullptr;
    return set_triggers(database, true);
}

}  // namespace mt::services
