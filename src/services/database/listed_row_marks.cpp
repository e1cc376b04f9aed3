/*
 * Builds the key and the fingerprint that tie marked rows to a list. The fingerprint is the row
 * count, a colon and a digest that depends on the order of rows and fields.
 */
#include "services/database/listed_row_marks.h"

#include <cstdint>
#include <functional>

namespace mt::services {

std::string listed_rows_meta_key(std::string_view edition) {
    return std::string(kListedRowsMetaPrefix) + std::string(edition);
}

std::string listed_rows_fingerprint(const std::vector<DictionaryTerm>& list) {
    // Each field's hash mixed in turn, so that moving text between fields or rows changes the whole.
    std::uint64_t digest = 0xcbf29ce484222325ull ^ list.size();
    const auto mix = [&](std::string_view text) {
        digest = (digest ^ std::hash<std::string_view>{}(text)) * 0x100000001b3ull;
        // Multiplying carries changes only towards the high bits; this brings them back down into
        // the low ones.
        digest ^= digest >> 29;
    };
    for (const auto& row : list) {
        mix(row.id);
        mix(row.term);
        // The count marks where the alternatives end and the category begins.
        mix(std::to_string(row.alternatives.size()));
        for (const auto& alternative : row.alternatives) mix(alternative);
        mix(row.category);
        mix(row.use_in_prompt ? "1" : "0");
        mix(row.specialty);
        mix(row.vocab_set);
    }
    return std::to_string(list.size()) + ":" + std::to_string(digest);
}

}  // namespace mt::services
