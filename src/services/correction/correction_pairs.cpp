#include "services/correction/correction_pairs.h"

#include <algorithm>
#include <mutex>

#include "services/database/term_ids.h"
#include "services/terms/edition_term_lists.h"
#include "base/text/unicode.h"

namespace mt::services::correction {

std::optional<std::string_view> built_in_edition(std::string_view id) {
    for (auto edition : terms::kEditionCategories) {
        if (is_edition_term_id(id, edition)) return edition;
    }
    return std::nullopt;
}

bool compare_dictionary_rows(const DictionaryTerm& a, const DictionaryTerm& b) {
    if (a.use_in_prompt != b.use_in_prompt) return a.use_in_prompt;
    const bool a_general = base::text::equals_ascii_ci(a.specialty, "general");
    const bool b_general = base::text::equals_ascii_ci(b.specialty, "general");
    if (a_general != b_general) return a_general;
    if (a.term.size() != b.term.size()) return a.term.size() > b.term.size();
    return a.term < b.term;
}

std::vector<CorrectionPair> correction_pairs_from_rows(std::vector<DictionaryTerm> rows) {
    std::stable_sort(rows.begin(), rows.end(), compare_dictionary_rows);
    std::vector<CorrectionPair> pairs;
    terms::TextSet claimed;
    for (auto& row : rows) {
        const std::size_t term_chars = base::text::char_count(row.term);
        std::string lower_term;  // made only when an alternative needs it
        const bool built_in = built_in_edition(row.id).has_value();
        const terms::TextSet* retired = built_in ? terms::retired_alternatives_for_id(row.id) : nullptr;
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
        terms::TextMap<terms::TextSet> by_id;
        if (auto rows = terms::load_embedded_terms(edition)) {
            for (auto& row : *rows) {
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
