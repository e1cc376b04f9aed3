/*
 * Writes a batch of terms in two stages: each entry first becomes a row with its id, JSON
 * alternatives and time, then the rows go through one prepared upsert inside one transaction. The
 * first stage needs no database, so it is finished before the database is asked for. A failing row
 * costs only itself, while a failure to begin, prepare or commit fails the whole batch with an
 * error text.
 */
#include "services/dictionary/batch_addition.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "base/json_text.h"
#include "services/database/dictionary_upsert.h"
#include "services/database/term_ids.h"
#include "services/database/time_text.h"
#include "base/text/unicode_words.h"
#include "services/dictionary/dictionary_failure.h"

#include <chrono>

namespace mt::services::dictionary {
namespace {

// Points into the caller's vector for its entry, so that vector must stay unchanged until the rows
// are written.
struct BatchRow {
    std::string id;
    const terms::BatchTermInput* entry;
    std::string alternatives;
    std::string created_at;
};

std::expected<std::int64_t, DatabaseError> write_rows(Database& database,
                                                      const std::vector<BatchRow>& rows) {
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    auto statement = prepare_dictionary_upsert(database);
    if (!statement) return std::unexpected(statement.error());
    std::int64_t written = 0;
    for (const auto& row : rows) {
        const auto ran = upsert_dictionary_row(*statement, {.id = row.id,
                                                            .term = row.entry->term,
                                                            .alternatives = row.alternatives,
                                                            .category = row.entry->category,
                                                            .use_in_prompt = row.entry->use_in_prompt,
                                                            .specialty = row.entry->specialty,
                                                            .created_at = row.created_at});
        // A failing row is logged with the length of its term in place of the term, and the loop
        // goes on. With five entries and one failure, four go to the commit and 4 is returned.
        if (!ran) {
            log::warn(kDatabaseLogTarget, "Failed to insert dictionary term ({} chars): {}",
                      base::text::count_chars(row.entry->term), ran.error().text());
            continue;
        }
        ++written;
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return written;
}

}  // namespace

std::expected<std::int64_t, std::string> batch_add_dictionary_terms(
    const WithDatabase& with_database, const std::vector<terms::BatchTermInput>& entries) {
    std::vector<BatchRow> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries) {
        // The id is built from term and category only, so new alternatives for a known pair reach
        // the same row.
        rows.push_back({stable_term_id(entry.term, entry.category), &entry,
                        base::string_list_json(entry.alternatives),
                        format_utc_time(std::chrono::system_clock::now())});
    }
    return with_open_database(
        with_database, [&](Database& database) -> std::expected<std::int64_t, std::string> {
            auto written = write_rows(database, rows);
            if (!written) return failure("Failed to batch add terms: ", written.error());
            return *written;
        });
}

}  // namespace mt::services::dictionary
