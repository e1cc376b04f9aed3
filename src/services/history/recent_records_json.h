#pragma once
// The newest saved dictations written as one JSON text while their rows are read, so that a
// full list of the history is never held as records and text at once.

#include "services/database/database_error.h"
#include "services/database/json_rows.h"

#include <cstdint>
#include <expected>
#include <string>

namespace mt::services {

class Database;

// Appends the rows of list_recent_transcriptions (newest first, every row for a negative
// limit) to `out` as the compact JSON array serialize_transcription_records writes for them;
// with `pieces`, its front goes to `pieces.send` as it is written and `out` holds the rest.
// The first row that cannot be read fails the whole list; `out` then holds a partial text.
std::expected<void, DatabaseError> write_recent_transcriptions_json(
    Database& database, std::int32_t limit, std::string& out, const TextPieces& pieces = {});

}  // namespace mt::services
