/*
 * Writes list terms into the dictionary table through one reusable statement. A caller prepares it
 * with prepare_dictionary_upsert and passes it to upsert_dictionary_row for row after row; the
 * reset at the end of each call makes it ready for the next. Positions ?1 to ?8 in the SQL and the
 * bind indexes must stay in step.
 */
#include "services/database/dictionary_upsert.h"

#include "services/database/database.h"

#include <array>
#include <utility>

namespace mt::services {

std::expected<Statement, DatabaseError> prepare_dictionary_upsert(Database& database) {
    // On a known id the stored term, category and created_at stay. The WHERE belongs to the
    // update, so an edited row is passed over without an error.
    return database.prepare(
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
        "created_at, user_modified, as_listed)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8)\n"
        "ON CONFLICT(id) DO UPDATE SET\n"
        "    alternatives = excluded.alternatives,\n"
        "    use_in_prompt = excluded.use_in_prompt,\n"
        "    specialty = excluded.specialty,\n"
        "    as_listed = excluded.as_listed\n"
        "WHERE COALESCE(dictionary.user_modified, 0) = 0");
}

std::expected<std::int64_t, DatabaseError> upsert_dictionary_row(Statement& upsert,
                                                                 const DictionaryUpsertRow& row) {
    // The texts are bound without a copy; the reset at the end lets go of them.
    const std::array<std::pair<int, std::string_view>, 6> texts{{{1, row.id},
                                                                 {2, row.term},
                                                                 {3, row.alternatives},
                                                                 {4, row.category},
                                                                 {6, row.specialty},
                                                                 {7, row.created_at}}};
    // Starts out as success, so the first bind runs; after a failure the remaining binds and the
    // run are skipped.
    std::expected<void, DatabaseError> bound;
    for (const auto& [index, text] : texts) {
        if (bound) bound = upsert.bind_unchanged(index, text);
    }
    if (bound) bound = upsert.bind(5, std::int64_t{row.use_in_prompt ? 1 : 0});
    if (bound) bound = upsert.bind(8, std::int64_t{row.as_listed ? 1 : 0});
    std::expected<std::int64_t, DatabaseError> changed =
        bound ? upsert.run() : std::unexpected(bound.error());
    // Reached after a failed bind or run too, so no view into `row` stays bound.
    upsert.reset();
    return changed;
}

}  // namespace mt::services
