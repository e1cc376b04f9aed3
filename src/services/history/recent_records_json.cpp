#include "services/history/recent_records_json.h"

#include "services/database/dictionary_queries.h"
#include "services/database/history_queries.h"
#include "services/database/json_rows.h"
#include "services/history/transcription_record_json.h"

namespace mt::services {

std::expected<void, DatabaseError> write_recent_transcriptions_json(Database& database,
                                                                    std::int32_t limit,
                                                                    std::string& out) {
    auto statement = query_recent_transcriptions(database, limit);
    if (!statement) return std::unexpected(statement.error());
    return append_rows_json(*statement, out, map_transcription_row, write_transcription_record_json);
}

}  // namespace mt::services
