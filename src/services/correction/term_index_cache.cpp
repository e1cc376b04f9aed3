#include "services/correction/term_index_cache.h"

#include "base/text/unicode.h"
#include "services/correction/correction_pairs.h"
#include "services/terms/edition_term_lists.h"

#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace mt::services::correction {
namespace {

struct CacheEntry {
    const CorrectionStore* slot = nullptr;
    std::string edition;  // an absent edition is stored as empty text
    terms::DictionaryStamp stamp;
    SharedTermIndex index;
};

std::mutex g_cache_mutex;
std::optional<CacheEntry> g_cache;

bool is_edition_category_ci(std::string_view category) {
    for (auto edition : terms::kEditionCategories) {
        if (base::text::equals_ascii_ci(category, edition)) return true;
    }
    return false;
}

SharedTermIndex cached_index(const CorrectionStore& store, std::optional<std::string_view> edition,
                             const terms::DictionaryStamp& stamp) {
    std::lock_guard lock(g_cache_mutex);
    if (g_cache && g_cache->slot == &store && g_cache->edition == edition.value_or("") &&
        g_cache->stamp == stamp) {
        return g_cache->index;
    }
    return nullptr;
}

// The index over `rows`, standing over `listed` when set.
std::unique_ptr<TermIndex> build_over(std::span<const DictionaryTerm* const> rows,
                                      std::optional<std::string_view> edition,
                                      const ListedLayer* listed) {
    // Built-in rows the user has not made their own and that are filed under another edition's
    // category are set aside; with no edition running, every edition is another one.
    const std::string_view running = edition.value_or("");
    std::vector<const DictionaryTerm*> kept, set_aside;
    kept.reserve(rows.size());
    for (const DictionaryTerm* row : rows) {
        // The running edition's own category, most of the rows, is told with one comparison.
        const bool other_edition =
            (running.empty() || !base::text::equals_ascii_ci(row->category, running)) &&
            is_edition_category_ci(row->category);
        if (other_edition && !keep_row_for_corrections(*row))
            set_aside.push_back(row);
        else
            kept.push_back(row);
    }
    auto index = build_term_index_over(kept, listed);
    if (base::text::equals_ascii_ci(running, "healthcare")) {
        reset_term_index_builder(*index);
        add_user_pairs(*index, edition_pack_terms_for_rows(set_aside));
    }
    return index;
}

}  // namespace

std::unique_ptr<TermIndex> build_edition_term_index(const std::vector<DictionaryTerm>& rows,
                                                    std::optional<std::string_view> edition) {
    return build_over(row_pointers(rows), edition, nullptr);
}

std::unique_ptr<TermIndex> build_edition_term_index(const terms::ActiveRows& rows,
                                                    std::optional<std::string_view> edition) {
    // A whole list is read only when the build laid out no words for it: the running edition's
    // list is then the layer the index stands over, and another edition's is set aside whole, as
    // its rows, all filed under it and none the user's, would be one by one.
    const ListedLayer* listed = nullptr;
    std::vector<DictionaryTerm> read;
    for (const auto list : rows.whole_lists) {
        if (const ListedLayer* layer = listed_layer(list)) {
            if (edition && base::text::equals_ascii_ci(*edition, list)) listed = layer;
            continue;
        }
        if (auto list_rows = terms::load_embedded_terms(list)) {
            read.insert(read.end(), std::make_move_iterator(list_rows->begin()),
                        std::make_move_iterator(list_rows->end()));
        }
    }
    auto pointers = row_pointers(rows.others);
    for (const auto& row : read) pointers.push_back(&row);
    return build_over(pointers, edition, listed);
}

SharedTermIndex term_index_for_edition(CorrectionStore& store,
                                       std::optional<std::string_view> edition) {
    auto stamp = store.read_dictionary_stamp();
    if (!stamp) return nullptr;
    if (auto index = cached_index(store, edition, *stamp)) return index;
    auto rows = store.load_active_rows();
    if (!rows) return nullptr;
    return term_index_for_edition(store, edition, *stamp, *rows);
}

SharedTermIndex term_index_for_edition(CorrectionStore& store,
                                       std::optional<std::string_view> edition,
                                       const terms::DictionaryStamp& stamp,
                                       const terms::ActiveRows& rows) {
    if (auto index = cached_index(store, edition, stamp)) return index;
    SharedTermIndex index = build_edition_term_index(rows, edition);
    std::lock_guard lock(g_cache_mutex);
    g_cache = CacheEntry{&store, std::string(edition.value_or("")), stamp, index};
    return index;
}

}  // namespace mt::services::correction
