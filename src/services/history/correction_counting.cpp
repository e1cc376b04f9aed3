/*
 * Counts how often the same replacement was made in a row for one recognised wording, in a single
 * insert-or-update statement. It then reads the count back only to log the moment when it reaches
 * kActiveCount.
 */
#include "services/history/correction_counting.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "base/text/unicode_words.h"
#include "base/text/unicode.h"

namespace mt::services {
namespace {

// The count at which a replacement starts being applied; worth one line in the log.
constexpr std::int64_t kActiveCount = 3;

}  // namespace

std::expected<void, DatabaseError> upsert_correction_candidate(Database& database,
                                                               std::string_view original,
                                                               std::string_view corrected) {
    original = base::text::trim_white_space(original);
    corrected = base::text::trim_white_space(corrected);
    // The comparison is exact, so a change of case alone, such as "api" to "API", still counts.
    if (original.empty() || corrected.empty() || original == corrected) return {};

    // "teh" to "the" made twice gives 2; "teh" to "tech" after that starts again at 1. The CASE
    // sees the old row although corrected is set in the same statement, because SQLite evaluates
    // the right-hand sides before assigning.
    auto counted = database.execute(
        "INSERT INTO correction_candidates (original, corrected, occurrence_count, auto_added, "
        "created_at, updated_at)\n"
        "VALUES (?1, ?2, 1, 0, datetime('now'), datetime('now'))\n"
        "ON CONFLICT(original COLLATE NOCASE) DO UPDATE SET\n"
        "occurrence_count = CASE WHEN correction_candidates.corrected = excluded.corrected\n"
        "    THEN correction_candidates.occurrence_count + 1 ELSE 1 END,\n"
        "original = excluded.original,\n"
        "corrected = excluded.corrected,\n"
        "updated_at = datetime('now')",
        original, corrected);
    if (!counted) return std::unexpected(counted.error());

    // Only the lengths are logged: the texts are the user's words.
    auto count = database.query_int64(
        "SELECT occurrence_count FROM correction_candidates WHERE original = ?1 COLLATE NOCASE",
        original);
    // Equality logs the step from 2 to 3 and stays quiet at 4. A failed read is ignored, since the
    // correction is already stored.
    if (count && *count == kActiveCount) {
        log::info(kDatabaseLogTarget, "Learned correction now active ({} -> {} chars)",
                  base::text::count_chars(original), base::text::count_chars(corrected));
    }
    return {};
}

}  // namespace mt::services
