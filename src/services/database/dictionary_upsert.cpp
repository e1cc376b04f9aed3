#include "services/database/dictionary_upsert.h"

#include "services/database/database.h"

namespace mt::services {

std::expected<Statement, DatabaseError> prepare_dictionary_upsert(Database& database) {
    return database.prepare(
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, "
        "created_at, user_modified)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0)\n"
        "ON CONFLICT(id) DO UPDATE SET\n"
        "    alternatives = excluded.alternatives,\n"
        "    use_in_prompt = excluded.use_in_prompt,\n"
        "    specialty = excluded.specialty\n"
        "WHERE COALESCE(dictionary.user_modified, 0) = 0");
}

std::expected<std::int64_t, DatabaseError> upsert_dictionary_row(Statement& upsert,
                                                                 const DictionaryUpsertRow& row) {
    upsert.reset();
    auto bound = upsert.bind_all(row.id, row.term, row.alternatives, row.category,
                                 row.use_in_prompt, row.specialty, row.created_at);
    if (!bound) return std::unexpected(bound.error());
    return upsert.run();
}

}  // namespace mt::services
