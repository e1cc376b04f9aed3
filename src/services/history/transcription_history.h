#pragma once
// The history of saved dictations and imported files: the one write path for whole records,
// full-text search, and the small edits the history page makes. Every function runs on the
// connection its caller holds under the database lock.

#include "services/database/database_error.h"
#include "services/database/statement.h"
#include "services/database/stored_records.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::services {

class Database;

inline constexpr std::int32_t kDefaultHistoryLimit = 100;
inline constexpr std::int32_t kDefaultSearchLimit = 50;

// Inserts the record, or replaces the nine other fields of the row with its id in place (the
// row, and with it its full-text entry, stays the same row). Nothing is validated.
std::expected<void, DatabaseError> upsert_transcription(Database& database,
                                                        const TranscriptionRecord& record);

// upsert_transcription for many records on one connection, as a restore writes them: the
// statement is prepared once. It leaves the figures to its caller, who makes them current
// (keep_history_figures_current) before each batch of records.
class TranscriptionUpsert {
  public:
    static std::expected<TranscriptionUpsert, DatabaseError> prepare(Database& database);
    std::expected<void, DatabaseError> run(const TranscriptionRecord& record);

  private:
    explicit TranscriptionUpsert(Statement statement) : statement_(std::move(statement)) {}
    Statement statement_;
};

// Records matching a full-text query (the index's own syntax), best match first, equal matches
// in the order they were first saved; a negative limit means every match.
std::expected<std::vector<TranscriptionRecord>, DatabaseError> search_transcriptions(
    Database& database, std::string_view query, std::int32_t limit);

// Flips the star, stamps updated_at and answers the new state. For an unknown id the answer is
// "Query returned no rows".
std::expected<bool, DatabaseError> toggle_favorite(Database& database, std::string_view id);

// True when a record was deleted.
std::expected<bool, DatabaseError> delete_transcription(Database& database, std::string_view id);

// Replaces the text and stamps updated_at; true when a record was changed.
std::expected<bool, DatabaseError> update_transcription_text(Database& database,
                                                             std::string_view id,
                                                             std::string_view text);

// Deletes every record whose id is listed, in one statement with one parameter per id, so
// either all of them go or none; the number deleted. An empty list runs nothing.
std::expected<std::int64_t, DatabaseError> delete_multiple_transcriptions(
    Database& database, const std::vector<std::string>& ids);

}  // namespace mt::services
