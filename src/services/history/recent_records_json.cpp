#include "services/history/recent_records_json.h"

#include "services/database/database.h"
#include "services/database/history_queries.h"
#include "services/database/json_rows.h"
#include "base/json_text.h"
#include "base/float_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

namespace mt::services {
namespace {

// Column numbers of kTranscriptionColumns.
enum Column { kId, kText, kSource, kDurationMs, kAudioLengthSecs, kCreatedAt, kUpdatedAt,
              kIsFavorite, kTags, kTargetApp };

// One row's values as map_transcription_row reads them, in its order, so that the first column
// it would refuse is the error here too. The texts are views into the statement's row: a long
// list is written without a copy of any of its texts.
struct RowValues {
    std::array<std::string_view, 10> text{};
    std::int64_t duration_ms = 0;
    double audio_length_secs = 0.0;
    bool is_favorite = false;
};

std::expected<RowValues, DatabaseError> read_row(const Statement& row) {
    RowValues values;
    for (int column = kId; column <= kTargetApp; ++column) {
        if (column == kDurationMs) {
            auto duration = row.int64(column);
            if (!duration) return std::unexpected(std::move(duration.error()));
            values.duration_ms = *duration;
        } else if (column == kAudioLengthSecs) {
            auto length = row.real(column);
            if (!length) return std::unexpected(std::move(length.error()));
            values.audio_length_secs = *length;
        } else if (column == kIsFavorite) {
            // Read as a 32-bit value, as the record reader reads it.
            auto favorite = row.int32(column);
            if (!favorite) return std::unexpected(std::move(favorite.error()));
            values.is_favorite = *favorite != 0;
        } else {
            auto text = read_text_view(row, column, values.text[column]);
            if (!text) return std::unexpected(std::move(text.error()));
        }
    }
    return values;
}

// The keys and order of write_transcription_record_json.
void write_row(std::string& out, const RowValues& row) {
    append_text_member(out, "{\"id\":", row.text[kId]);
    append_text_member(out, ",\"text\":", row.text[kText]);
    append_text_member(out, ",\"source\":", row.text[kSource]);
    out.append(",\"duration_ms\":");
    fmt::format_to(std::back_inserter(out), "{}", row.duration_ms);
    out.append(",\"audio_length_secs\":");
    base::append_json_number(out, row.audio_length_secs);
    append_text_member(out, ",\"created_at\":", row.text[kCreatedAt]);
    append_text_member(out, ",\"updated_at\":", row.text[kUpdatedAt]);
    out.append(row.is_favorite ? ",\"is_favorite\":true" : ",\"is_favorite\":false");
    out.append(",\"tags\":");
    base::append_stored_string_list(out, row.text[kTags]);
    append_text_member(out, ",\"target_app\":", row.text[kTargetApp]);
    out += '}';
}

}  // namespace

std::expected<void, DatabaseError> write_recent_transcriptions_json(Database& database,
                                                                    std::int32_t limit,
                                                                    std::string& out,
                                                                    const TextPieces& pieces) {
    auto rows = database.query_int64("SELECT COUNT(*) FROM transcriptions");
    if (rows && limit >= 0) rows = std::min<std::int64_t>(*rows, limit);
    return append_counted_rows_json(rows, query_recent_transcriptions(database, limit), out,
                                    read_row, write_row, pieces);
}

}  // namespace mt::services
