#include "services/correction/correction_pairs.h"

#include "base/text/unicode.h"
#include "services/database/term_ids.h"
#include "services/terms/edition_term_lists.h"

#include <algorithm>
#include <mutex>

namespace mt::services::correction {

std::optional<std::string_view> built_in_edition(std::string_view id) {
    for (auto edition : terms::kEditionCategories) {
        if (is_edition_term_id(id, edition)) return edition;
    }
    return std::nullopt;
}

namespace {

// What orders a row among the others, worked out once per row rather than on each comparison.
struct RowOrder {
    bool use_in_prompt = false;
    bool general = false;
    std::string_view term;
};

RowOrder order_of(const DictionaryTerm& row) {
    return {row.use_in_prompt, base::text::equals_ascii_ci(row.specialty, "general"), row.term};
}

bool comes_before(const RowOrder& a, const RowOrder& b) {
    if (a.use_in_prompt != b.use_in_prompt) return a.use_in_prompt;
    if (a.general != b.general) return a.general;
    if (a.term.size() != b.term.size()) return a.term.size() > b.term.size();
    return a.term < b.term;
}

}  // namespace

bool compare_dictionary_rows(const DictionaryTerm& a, const DictionaryTerm& b) {
    return comes_before(order_of(a), order_of(b));
}

std::vector<CorrectionPair> correction_pairs_from_rows(std::vector<DictionaryTerm> rows) {
    // The rows stay where they are: their positions are sorted, each with its order worked out
    // once, which is the same order a stable sort of the rows themselves gives.
    // A row without alternatives gives no pair and claims nothing: most of an edition's rows
    // are left out of the sort.
    std::vector<std::pair<RowOrder, std::size_t>> order;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].alternatives.empty()) order.emplace_back(order_of(rows[i]), i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return comes_before(a.first, b.first); });
    std::vector<CorrectionPair> pairs;
    terms::TextSet claimed;
    for (const auto& [row_order, position] : order) {
        auto& row = rows[position];
        const std::size_t term_chars = base::text::char_count(row.term);
        std::string lower_term;  // made only when an alternative needs it
        const bool built_in = built_in_edition(row.id).has_value();
        const terms::TextSet* retired =
            built_in ? terms::retired_alternatives_for_id(row.id) : nullptr;
        for (auto& alternative : row.alternatives) {
            const std::size_t alternative_chars = base::text::char_count(alternative);
            if (alternative_chars > term_chars + 5) continue;
            std::string lower_alternative = base::text::to_lower(alternative);
            if (term_chars > alternative_chars + 2) {
                if (lower_term.empty()) lower_term = base::text::to_lower(row.term);
                if (lower_term.find(lower_alternative) != std::string::npos) continue;
            }
            if (retired != nullptr && retired->contains(lower_alternative)) continue;
            if (!claimed.insert(std::move(lower_alternative)).second) continue;
            pairs.push_back({std::move(alternative), row.term});
        }
    }
    return pairs;
}

terms::TextSet edition_pack_pairs(std::string_view edition, std::string_view id) {
    static std::mutex mutex;
    static terms::TextMap<terms::TextMap<terms::TextSet>> cache;
    std::lock_guard lock(mutex);
    auto entry = cache.find(edition);
    if (entry == cache.end()) {
        // Only the ids with alternatives are kept: an unknown id has none either.
        terms::TextMap<terms::TextSet> by_id;
        if (auto rows = terms::load_embedded_terms(edition)) {
            for (auto& row : *rows) {
                if (row.alternatives.empty()) continue;
                auto& set = by_id[row.id];
                for (const auto& alternative : row.alternatives)
                    set.insert(base::text::to_lower(alternative));
            }
        }
        for (auto& [retired_id, retired] : terms::parse_retired_terms(edition)) {
            by_id[retired_id].merge(retired);
        }
        entry = cache.emplace(std::string(edition), std::move(by_id)).first;
    }
    auto it = entry->second.find(id);
    return it == entry->second.end() ? terms::TextSet{} : it->second;
}

bool set_lacks_lowercase(const terms::TextSet& set, std::string_view text) {
    return !set.contains(base::text::to_lower(text));
}

bool pair_set_contains(const terms::TextPairSet& set, const terms::TextPair& pair) {
    return set.contains(pair);
}

}  // namespace mt::services::correction
