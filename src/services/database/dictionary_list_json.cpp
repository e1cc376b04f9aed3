#include "services/database/dictionary_list_json.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/database/json_rows.h"
#include "base/json_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace mt::services {
namespace {

// Column numbers of kDictionaryTermColumns.
enum Column { kId, kTerm, kAlternatives, kCategory, kUseInPrompt, kSpecialty, kCreatedAt,
              kUserModified, kVocabSet };

// One row's values as map_dictionary_row reads them, in its order, so that the first column it
// would refuse is the error here too. The texts are views into the statement's row.
struct RowValues {
    std::array<std::string_view, 9> text{};
    bool use_in_prompt = false;
    bool user_modified = false;
};

std::expected<RowValues, DatabaseError> read_row(const Statement& row) {
    RowValues values;
    for (int column = kId; column <= kVocabSet; ++column) {
        if (column == kUseInPrompt) {
            // Read as a 32-bit value, as the record reader reads it.
            auto flag = row.int32(column);
            if (!flag) return std::unexpected(std::move(flag.error()));
            values.use_in_prompt = *flag != 0;
            continue;
        }
        if (column == kUserModified) {
            auto flag = row.int64(column);
            if (!flag) return std::unexpected(std::move(flag.error()));
            values.user_modified = *flag != 0;
            continue;
        }
        auto text = read_text_view(row, column, values.text[column]);
        if (!text) return std::unexpected(std::move(text.error()));
    }
    return values;
}

// The keys and order of write_dictionary_term_json.
void write_row(std::string& out, const RowValues& row) {
    append_text_member(out, "{\"id\":", row.text[kId]);
    append_text_member(out, ",\"term\":", row.text[kTerm]);
    out.append(",\"alternatives\":");
    base::append_stored_string_list(out, row.text[kAlternatives]);
    append_text_member(out, ",\"category\":", row.text[kCategory]);
    out.append(row.use_in_prompt ? ",\"use_in_prompt\":true" : ",\"use_in_prompt\":false");
    append_text_member(out, ",\"specialty\":", row.text[kSpecialty]);
    append_text_member(out, ",\"created_at\":", row.text[kCreatedAt]);
    out.append(row.user_modified ? ",\"user_modified\":true" : ",\"user_modified\":false");
    if (!row.text[kVocabSet].empty()) append_text_member(out, ",\"vocab_set\":", row.text[kVocabSet]);
    out += '}';
}

}  // namespace

std::expected<void, DatabaseError> write_dictionary_list_json(Database& database, std::string& out) {
    const auto rows = database.query_int64("SELECT COUNT(*) FROM dictionary");
    return append_counted_rows_json(rows, query_dictionary_terms(database), out, read_row,
                                    write_row);
}

}  // namespace mt::services
