/*
 * Fills the history_figures table from transcriptions and computes its local days and hours again
 * when the time zone changes. keep_history_figures_current decides by two meta entries, one saying
 * that the table was filled and one holding the zone used. rewrite changes the table and both
 * entries together, so the entries describe what the table holds.
 */
#include "services/database/history_figures.h"

#include "base/logging.h"
#include "platform/posix/local_zone.h"
#include "services/database/database.h"
#include "services/database/meta.h"

#include <initializer_list>
#include <string>

namespace mt::services {
namespace {

constexpr std::string_view kFilledKey = "migration.history_figures_v1";
constexpr std::string_view kZoneKey = "history_figures.zone";

// The INSERT names no columns, so the SELECT must follow the table's column order. The day and
// hour expressions must stay the same as in kLocalTimes, or a zone change would give other values
// than a fill.
constexpr std::string_view kFill =
    "INSERT INTO history_figures SELECT rowid, created_at, mt_word_count(text), "
    "DATE(created_at, 'localtime'), CAST(strftime('%H', created_at, 'localtime') AS INTEGER), "
    "audio_length_secs, duration_ms, target_app FROM transcriptions";
constexpr std::string_view kLocalTimes =
    "UPDATE history_figures SET local_day = DATE(created_at, 'localtime'), "
    "local_hour = CAST(strftime('%H', created_at, 'localtime') AS INTEGER)";

// Runs the statements and records the zone inside one savepoint: all or nothing.
std::expected<void, DatabaseError> rewrite(Database& database,
                                           std::initializer_list<std::string_view> statements,
                                           const std::string& zone) {
    if (auto begun = database.execute("SAVEPOINT history_figures"); !begun) {
        return std::unexpected(begun.error());
    }
    auto steps = [&]() -> std::expected<void, DatabaseError> {
        for (std::string_view sql : statements) {
            if (auto done = database.execute(sql); !done) return std::unexpected(done.error());
        }
        if (auto kept = set_meta(database, kZoneKey, zone); !kept) return kept;
        return set_meta(database, kFilledKey, "1");
    };
    auto done = steps();
    // ROLLBACK TO undoes the work but leaves the savepoint open, so the RELEASE is needed on both
    // paths. The error of the failed step is reported ahead of one from the release.
    if (!done) (void)database.execute("ROLLBACK TO history_figures");
    auto released = database.execute("RELEASE history_figures");
    if (!done) return done;
    if (!released) return std::unexpected(released.error());
    return {};
}

}  // namespace

void migrate_history_figures(Database& database) {
    if (auto current = keep_history_figures_current(database); !current) {
        log::warn(kDatabaseLogTarget, "History figures migration failed: {}",
                  current.error().text());
    }
}

std::expected<void, DatabaseError> keep_history_figures_current(Database& database) {
    const std::string zone = platform::local_zone_fingerprint();
    auto filled = get_meta(database, kFilledKey);
    if (!filled) return std::unexpected(filled.error());
    if (!filled->has_value()) {
        // Rows already in the table are deleted first so that the fill does not meet them again.
        // The fill uses the current zone, so no zone check has to follow.
        return rewrite(database, {"DELETE FROM history_figures", kFill}, zone);
    }
    auto stored = get_meta(database, kZoneKey);
    if (!stored) return std::unexpected(stored.error());
    // A zone that was never stored also compares unequal and leads to the recomputation.
    if (*stored == zone) return {};
    return rewrite(database, {kLocalTimes}, zone);
}

}  // namespace mt::services
