#include "services/terms/edition_term_lists.h"

#include "base/strict_json.h"
#include "embedded/finance_terms_list.h"
#include "embedded/healthcare_terms_list.h"
#include "embedded/insurance_terms_list.h"
#include "embedded/legal_terms_list.h"
#include "embedded/retired_terms_list.h"
#include "services/database/term_ids.h"
#include "services/database/time_text.h"
#include "services/terms/batch_term_input.h"
#include "services/terms/plain_term_list.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

namespace mt::services::terms {
namespace {

enum class Resource { Legal, Healthcare, Finance, Insurance, Retired };
constexpr std::size_t kResourceCount = 5;

struct Overrides {
    std::mutex mutex;
    std::array<std::optional<std::string>, kResourceCount> texts;
    std::array<bool, kResourceCount> read{};
};

Overrides& overrides() {
    static Overrides instance;
    return instance;
}

std::string_view resource_text(Resource resource) {
    auto& o = overrides();
    const auto index = static_cast<std::size_t>(resource);
    {
        std::lock_guard lock(o.mutex);
        o.read[index] = true;
        // An override is never changed once read, so the view stays valid.
        if (o.texts[index]) return *o.texts[index];
    }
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

struct EditionTables {
    TextSet term_words;
    TextMap<std::string> term_by_id;
};

const EditionTables& edition_tables() {
    static const EditionTables tables = [] {
        EditionTables t;
        for (auto category : kEditionCategories) {
            auto rows = load_embedded_terms(category);
            if (!rows) continue;
            for (auto& row : *rows) {
                const std::string_view term = row.term;
                std::size_t i = 0;
                while (i < term.size()) {
                    while (i < term.size() &&
                           !base::text::is_ascii_letter(static_cast<unsigned char>(term[i])))
                        ++i;
                    const std::size_t start = i;
                    while (i < term.size() &&
                           base::text::is_ascii_letter(static_cast<unsigned char>(term[i])))
                        ++i;
                    if (i > start)
                        t.term_words.insert(base::text::ascii_lower(term.substr(start, i - start)));
                }
                t.term_by_id.insert_or_assign(std::move(row.id), std::move(row.term));
            }
        }
        return t;
    }();
    return tables;
}

const RetiredAlternatives& retired_alternatives_by_id() {
    static const RetiredAlternatives map = [] {
        RetiredAlternatives merged;
        for (auto category : kEditionCategories) {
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
            for (const auto& [edition, entries] : resource->items()) {
                for_each_retired(entries,
                                 [&](const std::string& term, const std::string& alternative) {
                                     set.emplace(base::text::to_lower(alternative), term);
                                 });
            }
        }
        return set;
    }();
    return pairs;
}

DictionaryTerm dictionary_row(BatchTermInput&& row, const std::string& created_at) {
    DictionaryTerm term;
    term.id = stable_term_id(row.term, row.category);
    term.term = std::move(row.term);
    term.alternatives = std::move(row.alternatives);
    term.category = std::move(row.category);
    term.use_in_prompt = row.use_in_prompt;
    term.specialty = std::move(row.specialty);
    term.created_at = created_at;
    term.user_modified = false;
    return term;
}

}  // namespace

bool is_edition_category(std::string_view name) { return list_of(name).has_value(); }

std::expected<std::vector<DictionaryTerm>, std::string> load_embedded_terms(
    std::string_view category) {
    const auto resource = list_of(category);
    if (!resource)
        return std::unexpected(fmt::format(fmt::runtime(kUnknownCategoryError), category));
    const std::string created_at = format_utc_time(std::chrono::system_clock::now());
    const auto text = resource_text(*resource);
    std::vector<DictionaryTerm> terms;
    // Every row opens an object: room for the rows is made once, from a count that is never
    // lower (a brace inside a string only adds room that is never touched).
    terms.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '{')));
    if (read_plain_term_list(text, [&](BatchTermInput&& row) {
            terms.push_back(dictionary_row(std::move(row), created_at));
        })) {
        return terms;
    }
    terms.clear();
    auto fail = [&](std::string_view why) {
        return std::unexpected(fmt::format(fmt::runtime(kUnreadableListError), category, why));
    };
    auto json = base::parse_strict_json(text);
    if (!json) return fail(json.error());
    if (!json->is_array()) return fail("the list is not a JSON array");
    terms.reserve(json->size());
    for (std::size_t i = 0; i < json->size(); ++i) {
        auto row = read_batch_term_input((*json)[i]);
        if (!row) return fail(fmt::format("row {}: {}", i + 1, row.error()));
        terms.push_back(dictionary_row(std::move(*row), created_at));
    }
    return terms;
}

RetiredAlternatives parse_retired_terms(std::string_view edition) {
    RetiredAlternatives map;
    auto resource = parse_retired_resource();
    if (!resource) return map;
    auto entries = resource->find(edition);
    if (entries == resource->end()) return map;
    for_each_retired(*entries, [&](const std::string& term, const std::string& alternative) {
        map[stable_term_id(term, edition)].insert(base::text::to_lower(alternative));
    });
    return map;
}

bool is_edition_term_word(std::string_view word) {
    return edition_tables().term_words.contains(word);
}

std::optional<std::string_view> edition_term_for_id(std::string_view id) {
    const auto& map = edition_tables().term_by_id;
    auto it = map.find(id);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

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
    for (std::size_t i = 0; i < kResourceCount; ++i) {
        if (*given[i] && o.read[i]) return false;
    }
    for (std::size_t i = 0; i < kResourceCount; ++i) {
        if (*given[i]) o.texts[i] = std::move(*given[i]);
    }
    return true;
}

}  // namespace mt::services::terms
