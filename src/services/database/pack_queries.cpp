/*
 * Reads the imported packs and the vocabulary sets for listing and for the backup. Pack rows pass
 * through map_pack_row into summaries with counts, and the backup form starts from those summaries
 * and looks up each pack's terms and triggers by pack_id. The first database error ends a read,
 * and no partial list is returned.
 */
#include "services/database/pack_queries.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "base/json_text.h"

#include <string>

namespace mt::services {

namespace {

// Without the clamp, a count of -1 would become 18446744073709551615 in the unsigned field.
std::uint64_t count_or_zero(std::int64_t count) {
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

}  // namespace

std::expected<PackSummary, DatabaseError> map_pack_row(const Statement& row) {
    // The numbers below are positions in kPackColumns, so a change of its column order must be
    // made here too. The reader's error is checked once, after all fields.
    RowReader read(row);
    PackSummary pack{
        .id = read.text(0),
        .name = read.text(1),
        .edition = read.text(2),
        .sets = base::parse_string_list_or_empty(read.text(3)),
        .created_at = read.text(4),
        .imported_at = read.text(5),
        .term_count = count_or_zero(read.int64(6)),
        .shortcut_count = count_or_zero(read.int64(7)),
    };
    if (read.error()) return std::unexpected(*read.error());
    return pack;
}

std::expected<std::vector<PackSummary>, DatabaseError> load_pack_rows(Database& database) {
    return database.query_records<PackSummary>(
        std::string(kPackColumns) + " ORDER BY imported_at DESC", map_pack_row);
}

std::expected<std::vector<BackupPack>, DatabaseError> list_packs_with_members(Database& database) {
    auto summaries = load_pack_rows(database);
    if (!summaries) return std::unexpected(summaries.error());
    std::vector<BackupPack> packs;
    packs.reserve(summaries->size());
    // Two more queries run for each pack, so ten packs take 21 in all. No transaction is opened
    // here; a caller that needs them to see one state must hold one.
    for (auto& summary : *summaries) {
        auto terms = database.query_text_pairs(
            "SELECT term, COALESCE(vocab_set, '') FROM dictionary WHERE pack_id = ?1", summary.id);
        if (!terms) return std::unexpected(terms.error());
        auto triggers = database.query_text_values(
            "SELECT trigger FROM expander_snippets WHERE pack_id = ?1", summary.id);
        if (!triggers) return std::unexpected(triggers.error());
        // The summary is moved from only now, because both queries above still bind its id.
        packs.push_back(BackupPack{
            .id = std::move(summary.id),
            .name = std::move(summary.name),
            .edition = std::move(summary.edition),
            .sets = std::move(summary.sets),
            .created_at = std::move(summary.created_at),
            .imported_at = std::move(summary.imported_at),
            .terms = std::move(*terms),
            .shortcuts = std::move(*triggers),
        });
    }
    return packs;
}

std::expected<std::vector<VocabSet>, DatabaseError> collect_vocab_sets(Database& database) {
    auto sets = list_vocab_sets_with_counts(database);
    if (!sets) return sets;
    // An unset count makes write_vocab_set_json leave out the key.
    for (auto& set : *sets) set.term_count.reset();
    return sets;
}

}  // namespace mt::services
