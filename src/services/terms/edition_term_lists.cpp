/*
 * Serves the edition vocabularies from embedded data: rows by category, lookups by word and by id,
 * and retired alternatives. One mutex-guarded state holds the texts set by tests and records which
 * lists have been read. The lookup tables are built on first use and then kept for the process, so
 * a replacement has to come before the first read of its list. Functions that return rows or one
 * edition's retired terms build a new result on each call.
 */
#include "services/terms/edition_term_lists.h"

#include "base/strict_json.h"
#include "base/logging.h"
#include "embedded/edition_term_id_table.h"
#include "embedded/edition_term_row_table.h"
#include "embedded/edition_term_word_table.h"
#include "embedded/finance_terms_list.h"
#include "embedded/healthcare_terms_list.h"
#include "embedded/insurance_terms_list.h"
#include "embedded/legal_terms_list.h"
#include "embedded/retired_terms_list.h"
#include "services/database/term_ids.h"
#include "services/database/time_text.h"
#include "services/terms/edition_term_tables.h"
#include "services/terms/term_row_table.h"
#include "services/text/ready_text_table.h"
#include "base/text/unicode.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace mt::services::terms {
namespace {

// The values index the arrays in Overrides. The first four must keep the order of
// kEditionCategories, because edition_lists_replaced uses one index for both, and all five must
// match the order in replace_edition_term_texts.
enum class Resource { Legal, Healthcare, Finance, Insurance, Retired };
constexpr std::size_t kResourceCount = 5;

// The mutex guards both arrays. A flag in `read` is never cleared, and a text may change only
// while its flag is still false.
struct Overrides {
    std::mutex mutex;
    std::array<std::optional<std::string>, kResourceCount> texts;
    std::array<bool, kResourceCount> read{};
};

Overrides& overrides() {
    static Overrides instance;
    return instance;
}

// The text a test put in the resource's place, if any; the resource counts as read.
std::optional<std::string_view> replaced_text(Resource resource) {
    auto& o = overrides();
    const auto index = static_cast<std::size_t>(resource);
    std::lock_guard lock(o.mutex);
    // Set under the same lock as the lookup, and also when there is no override: otherwise a
    // replacement could be accepted after a reader had already taken the embedded text.
    o.read[index] = true;
    // An override is never changed once read, so the view stays valid.
    if (o.texts[index]) return *o.texts[index];
    return std::nullopt;
}

std::string_view resource_text(Resource resource) {
    if (auto replaced = replaced_text(resource)) return *replaced;
    switch (resource) {
        case Resource::Legal:
            return embedded::legal_terms_list();
        case Resource::Healthcare:
            return embedded::healthcare_terms_list();
        case Resource::Finance:
            return embedded::finance_terms_list();
        case Resource::Insurance:
            return embedded::insurance_terms_list();
        case Resource::Retired:
            break;
    }
    return embedded::retired_terms_list();
}

// The retired list has no category name here, so it can't be loaded as dictionary rows.
std::optional<Resource> list_of(std::string_view category) {
    if (category == "legal") return Resource::Legal;
    if (category == "healthcare") return Resource::Healthcare;
    if (category == "finance") return Resource::Finance;
    if (category == "insurance") return Resource::Insurance;
    return std::nullopt;
}

// The retired resource as edition -> entries; nothing when it does not read.
std::optional<nlohmann::json> parse_retired_resource() {
    auto json = base::parse_strict_json(resource_text(Resource::Retired));
    if (!json || !json->is_object()) return std::nullopt;
    return std::move(*json);
}

// Calls `f(term, alternatives)` for every well-formed entry of one edition's retired list.
template <class F>
void for_each_retired(const nlohmann::json& entries, F&& f) {
    if (!entries.is_array()) return;
    for (const auto& entry : entries) {
        // A malformed entry is skipped alone and the rest still count. Alternatives of "a", 5 and
        // "b" lead to two calls, since the number is passed over.
        if (!entry.is_object()) continue;
        auto term = entry.find("term");
        auto alternatives = entry.find("alternatives");
        if (term == entry.end() || !term->is_string() || alternatives == entry.end() ||
            !alternatives->is_array()) {
            continue;
        }
        for (const auto& alternative : *alternatives) {
            if (alternative.is_string())
                f(term->get_ref<const std::string&>(), alternative.get<std::string>());
        }
    }
}

// Marks the four edition lists read and says whether a test replaced any of them.
bool edition_lists_replaced() {
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    bool replaced = false;
    for (std::size_t i = 0; i < kEditionCategories.size(); ++i) {
        // The loop does not stop at the first replaced list, because each of the four must be
        // marked as read.
        o.read[i] = true;
        replaced = replaced || o.texts[i].has_value();
    }
    return replaced;
}

text::ReadyTextTable read_table(std::string_view bytes, std::string_view what) {
    auto table = text::ReadyTextTable::over(bytes);
    if (!table) {
        // Written by this build beside the code that reads it: nothing to correct without it.
        log::error("marrowtindle_lib::terms", "The built-in {} table does not read: {}", what, table.error());
        std::abort();
    }
    return *table;
}

// The tables the build wrote from the embedded lists, read where they lie. Lists a test replaced
// are read into tables of the same layout here.
class ReadyEditionTables {
public:
    ReadyEditionTables() {
        const auto sources = built_in_edition_table_sources();
        std::string_view words = sources.term_word_table;
        std::string_view ids = sources.term_id_table;
        // One replaced list is enough to rebuild both tables from all four texts; resource_text
        // gives the embedded text for those not replaced. The check has released the mutex by now,
        // which matters because resource_text locks it again.
        if (edition_lists_replaced()) {
            const auto built = build_edition_tables({resource_text(Resource::Legal), resource_text(Resource::Healthcare),
                                                     resource_text(Resource::Finance),
                                                     resource_text(Resource::Insurance)});
            own_words_ = write_term_word_table(built);
            own_ids_ = write_term_id_table(built);
            words = own_words_;
            ids = own_ids_;
        }
        term_words = read_table(words, "edition term word");
        term_by_id = read_table(ids, "edition term id");
    }
    ReadyEditionTables(const ReadyEditionTables&) = delete;
    ReadyEditionTables& operator=(const ReadyEditionTables&) = delete;

    text::ReadyTextTable term_words;
    text::ReadyTextTable term_by_id;

private:
    // These hold the bytes behind the two tables when a list was replaced, and stay empty
    // otherwise. Copying is deleted, so the tables can't end up reading another object's strings.
    std::string own_words_;
    std::string own_ids_;
};

const ReadyEditionTables& edition_tables() {
    static const ReadyEditionTables tables;
    return tables;
}

const RetiredAlternatives& retired_alternatives_by_id() {
    static const RetiredAlternatives map = [] {
        RetiredAlternatives merged;
        for (auto category : kEditionCategories) {
            // Each pass parses the retired resource again, four times in all, but only while the
            // static map is being built.
            for (auto& [id, set] : parse_retired_terms(category))
                merged.emplace(id, std::move(set));
        }
        return merged;
    }();
    return map;
}

const TextPairSet& retired_pairs() {
    static const TextPairSet pairs = [] {
        TextPairSet set;
        if (auto resource = parse_retired_resource()) {
            // Takes each key of the object, not just the four edition categories, and drops the
            // edition: a pair retired in one edition counts as retired in all.
            for (const auto& [edition, entries] : resource->items()) {
                for_each_retired(entries,
                                 [&](const std::string& term, const std::string& alternative) {
                                     // Only the alternative is lower-cased. An alternative "Lean"
                                     // of the term "Lien" is stored as ("lean", "Lien"), the form
                                     // is_retired_pair looks up.
                                     set.emplace(base::text::to_lower(alternative), term);
                                 });
            }
        }
        return set;
    }();
    return pairs;
}

}  // namespace

// Gives the embedded data even when a test replaced a list, and marks nothing as read.
EditionTableSources built_in_edition_table_sources() {
    return {{embedded::legal_terms_list(), embedded::healthcare_terms_list(), embedded::finance_terms_list(),
             embedded::insurance_terms_list()},
            embedded::edition_term_word_table(),
            embedded::edition_term_id_table(),
            embedded::edition_term_row_table()};
}

bool is_edition_category(std::string_view name) { return list_of(name).has_value(); }

std::expected<std::vector<DictionaryTerm>, std::string> load_embedded_terms(
    std::string_view category) {
    const auto resource = list_of(category);
    if (!resource)
        return std::unexpected(fmt::format(fmt::runtime(kUnknownCategoryError), category));
    // Taken once, so all rows of one call carry the same time.
    const std::string created_at = format_utc_time(std::chrono::system_clock::now());
    if (auto replaced = replaced_text(*resource)) return parse_term_list_text(*replaced, category, created_at);
    // The build read the embedded list into rows already.
    return read_term_row_table(embedded::edition_term_row_table(), category, created_at);
}

// Asking for facts also marks the list as read, so a later replacement is refused. A row table
// that does not read gives nothing as well; rows_apart then gives up and its caller takes the
// slower path.
std::optional<ListedRowsFacts> built_list_facts(std::string_view category) {
    const auto resource = list_of(category);
    if (!resource || replaced_text(*resource)) return std::nullopt;
    auto facts = read_term_row_table_facts(embedded::edition_term_row_table(), category);
    if (!facts) return std::nullopt;
    return *facts;
}

std::expected<std::vector<DictionaryTerm>, std::string> load_built_list_rows_with_alternatives(
    std::string_view category) {
    const auto resource = list_of(category);
    // A replaced list gets the same error as an unknown category, since the row table describes
    // only the embedded text.
    if (!resource || replaced_text(*resource))
        return std::unexpected(fmt::format(fmt::runtime(kUnknownCategoryError), category));
    const std::string created_at = format_utc_time(std::chrono::system_clock::now());
    return read_term_rows_with_alternatives(embedded::edition_term_row_table(), category, created_at);
}

RetiredAlternatives parse_retired_terms(std::string_view edition) {
    RetiredAlternatives map;
    auto resource = parse_retired_resource();
    if (!resource) return map;
    auto entries = resource->find(edition);
    if (entries == resource->end()) return map;
    for_each_retired(*entries, [&](const std::string& term, const std::string& alternative) {
        // The id comes from the same function that dictionary_row uses, so it matches a built-in
        // row whose term and category are the same. Two entries for one term add to the same set.
        map[stable_term_id(term, edition)].insert(base::text::to_lower(alternative));
    });
    return map;
}

// The table holds runs of ASCII letters in lower case, so the caller must pass a single word
// already lower-cased.
bool is_edition_term_word(std::string_view word) {
    return edition_tables().term_words.contains(word);
}

std::optional<std::string_view> edition_term_for_id(std::string_view id) {
    return edition_tables().term_by_id.find(id);
}

// The pointer leads into a static map that does not change once built; the caller does not own it,
// and null means the id has no retired alternatives.
const TextSet* retired_alternatives_for_id(std::string_view id) {
    const auto& map = retired_alternatives_by_id();
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

bool is_retired_pair(std::string_view lower_alternative, std::string_view term) {
    return retired_pairs().contains(TextPair(lower_alternative, term));
}

bool replace_edition_term_texts(EditionTermTexts texts) {
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    std::array<std::optional<std::string>*, kResourceCount> given{
        &texts.legal, &texts.healthcare, &texts.finance, &texts.insurance, &texts.retired};
    // Checks all the given texts before storing one, so a refusal changes nothing: if the retired
    // list was already read, a legal text given with it is dropped too. The lock is held
    // throughout, so no reader can mark a list between the check and the store.
    for (std::size_t i = 0; i < kResourceCount; ++i) {
        if (*given[i] && o.read[i]) return false;
    }
    for (std::size_t i = 0; i < kResourceCount; ++i) {
        // A list not named keeps its earlier override, and a second call may still replace a text
        // that nobody has read.
        if (*given[i]) o.texts[i] = std::move(*given[i]);
    }
    return true;
}

}  // namespace mt::services::terms
