#include "services/document_terms/document_term_addition.h"

#include "base/logging.h"
#include "services/dictionary/dictionary_failure.h"
#include "services/dictionary/dictionary_terms.h"
#include "services/dictionary/recognition_context.h"
#include "services/dictionary/vocab_sets.h"
#include "base/text/unicode.h"

namespace mt::services::document_terms {
namespace {

constexpr std::string_view kDocumentTermAdditionLogTarget = "marrowtindle_lib::commands::packs";

bool has_control_character(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto ch = base::text::decode_at(text, pos);
        pos += ch.size;
        if (ch.cp < 0x20 || (ch.cp >= 0x7F && ch.cp <= 0x9F)) return true;
    }
    return false;
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    for (const auto piece : base::text::split_white_space(text)) {
        if (!out.empty()) out.push_back(' ');
        out.append(piece);
    }
    return out;
}

}  // namespace

std::expected<PickedTerm, std::string> read_picked_term(const nlohmann::json& value) {
    const nlohmann::json* term = nullptr;
    const nlohmann::json* kind = nullptr;
    if (value.is_object()) {
        const auto found_term = value.find("term");
        const auto found_kind = value.find("kind");
        if (found_term == value.end()) return std::unexpected(std::string("missing field `term`"));
        if (found_kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
        term = &*found_term;
        kind = &*found_kind;
    } else if (value.is_array() && value.size() == 2) {
        term = &value[0];
        kind = &value[1];
    } else {
        return std::unexpected(std::string("each term must be an object or a [term, kind] pair"));
    }
    if (!term->is_string()) return std::unexpected(std::string("field `term` must be a string"));
    if (!kind->is_string()) return std::unexpected(std::string("field `kind` must be a string"));
    return PickedTerm{.term = term->get<std::string>(), .kind = kind->get<std::string>()};
}

std::optional<DictionaryTerm> picked_term_to_entry(const PickedTerm& picked,
                                                   const std::string& set_name) {
    std::string term = collapse_white_space(picked.term);
    if (term.empty() || base::text::char_count(term) > kMaxTermChars ||
        has_control_character(term)) {
        return std::nullopt;
    }
    const bool name = picked.kind == "name" || picked.kind == "case";
    DictionaryTerm entry = dictionary::new_dictionary_term(std::move(term), {},
                                                           name ? "names" : "general", true);
    entry.vocab_set = set_name;
    return entry;
}

std::expected<dictionary::TermMergeCounts, std::string> add_document_terms(
    const dictionary::DictionaryLinks& links, std::string_view set,
    const std::vector<PickedTerm>& terms) {
    auto set_name = dictionary::validate_set_name(set);
    if (!set_name) return std::unexpected(std::move(set_name.error()));
    if (terms.size() > kMaxTermsPerAdd) return std::unexpected(std::string("Too many terms at once."));
    std::vector<DictionaryTerm> entries;
    entries.reserve(terms.size());
    for (const auto& picked : terms) {
        if (auto entry = picked_term_to_entry(picked, *set_name)) entries.push_back(std::move(*entry));
    }
    auto counts = dictionary::with_open_database(
        links.with_database,
        [&](Database& database) -> std::expected<dictionary::TermMergeCounts, std::string> {
            auto stored = dictionary::insert_vocab_set(database, *set_name);
            if (!stored) return dictionary::failure("Failed to create the set: ", stored.error());
            // The rows go under the set's stored spelling, so that everything that finds a set
            // by its exact name finds them.
            for (auto& entry : entries) entry.vocab_set = *stored;
            auto merged = dictionary::merge_terms_into_dictionary(database, entries);
            if (!merged) return dictionary::failure("Failed to add the terms: ", merged.error());
            return *merged;
        });
    if (!counts) return counts;
    if (auto refreshed = dictionary::update_recognition_context(links); !refreshed) {
        log::warn(kDocumentTermAdditionLogTarget,
                  "Document terms: recognition context refresh failed: {}", refreshed.error());
    }
    if (links.vocab_sets_changed) links.vocab_sets_changed();
    return counts;
}

}  // namespace mt::services::document_terms
