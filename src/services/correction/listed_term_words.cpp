#include "services/correction/listed_term_words.h"

#include "base/text/unicode.h"
#include "services/correction/term_row_words.h"
#include "services/terms/edition_term_lists.h"

#include <algorithm>
#include <numeric>

namespace mt::services::correction {
namespace {

constexpr std::array<std::string_view, 4> kParts{"vocabulary", "term_words", "alternative_words",
                                                 "curated_words"};

std::string part_key(std::string_view edition, std::string_view part) {
    return std::string(edition) + "/" + std::string(part);
}

std::string write_set(const terms::TextSet& words) {
    std::vector<std::string_view> sorted(words.begin(), words.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<text::TextEntry> entries;
    entries.reserve(sorted.size());
    for (auto word : sorted) entries.emplace_back(word, std::string_view{});
    return text::write_ready_text_table(entries);
}

// The parts of one list, or none when a row is filed under another category.
std::optional<std::array<std::string, 4>> write_list(const std::vector<DictionaryTerm>& rows,
                                                     std::string_view edition) {
    for (const auto& row : rows) {
        if (!base::text::equals_ascii_ci(row.category, edition)) return std::nullopt;
    }
    // The index takes the rows in the order of the dictionary's full read: by term, equal terms
    // in the order they were written, which is the list's.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rows[a].term < rows[b].term; });
    terms::TextMap<std::string> vocabulary;
    terms::TextSet term_words, alternative_words, curated_words;
    for (const auto position : order) {
        add_built_in_row({vocabulary, term_words, alternative_words, curated_words},
                         rows[position]);
    }
    std::vector<text::TextEntry> entries(vocabulary.begin(), vocabulary.end());
    std::sort(entries.begin(), entries.end());
    return std::array<std::string, 4>{text::write_ready_text_table(entries), write_set(term_words),
                                      write_set(alternative_words), write_set(curated_words)};
}

}  // namespace

std::string write_listed_term_words(const std::array<std::vector<DictionaryTerm>, 4>& lists) {
    std::vector<std::pair<std::string, std::string>> parts;
    for (std::size_t list = 0; list < lists.size(); ++list) {
        const auto edition = terms::kEditionCategories[list];
        auto written = write_list(lists[list], edition);
        if (!written) continue;
        for (std::size_t part = 0; part < kParts.size(); ++part) {
            parts.emplace_back(part_key(edition, kParts[part]), std::move((*written)[part]));
        }
    }
    std::vector<text::TextEntry> entries(parts.begin(), parts.end());
    return text::write_ready_text_table(entries);
}

std::expected<std::optional<ListedTermWords>, std::string> read_listed_term_words(
    std::string_view bytes, std::string_view edition) {
    auto directory = text::ReadyTextTable::over(bytes);
    if (!directory) return std::unexpected(directory.error());
    std::array<text::ReadyTextTable, 4> tables;
    for (std::size_t part = 0; part < kParts.size(); ++part) {
        const auto table_bytes = directory->find(part_key(edition, kParts[part]));
        if (!table_bytes) {
            if (part == 0) return std::nullopt;
            return std::unexpected("the " + std::string(edition) + " list's " +
                                   std::string(kParts[part]) + " are missing");
        }
        auto table = text::ReadyTextTable::over(*table_bytes);
        if (!table) return std::unexpected(table.error());
        tables[part] = *table;
    }
    return ListedTermWords{tables[0], tables[1], tables[2], tables[3]};
}

}  // namespace mt::services::correction
