/*
 * Turns a list's text into dictionary rows, gathers the rows of four lists into a word set and an
 * id map, and writes each of these as table bytes. Parsing tries the plain reader first and falls
 * back to full JSON, which also supplies the error text. Both paths make rows through
 * dictionary_row, so ids are formed alike.
 */
#include "services/terms/edition_term_tables.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/strict_json.h"
#include "base/text/unicode.h"
#include "services/database/term_ids.h"
#include "services/terms/batch_term_input.h"
#include "services/terms/edition_term_lists.h"
#include "services/terms/plain_term_list.h"
#include "services/text/ready_text_table.h"

namespace mt::services::terms {
namespace {

DictionaryTerm dictionary_row(BatchTermInput&& row, const std::string& created_at) {
    DictionaryTerm term;
    // The id must be made before the moves below empty the term and the category. The category is
    // the row's own, not the name of the list.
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

std::expected<std::vector<DictionaryTerm>, std::string> parse_term_list_text(std::string_view text,
                                                                             std::string_view category,
                                                                             const std::string& created_at) {
    std::vector<DictionaryTerm> terms;
    // Every row opens an object: room for the rows is made once, from a count that is never
    // lower (a brace inside a string only adds room that is never touched).
    terms.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '{')));
    if (read_plain_term_list(text, [&](BatchTermInput&& row) {
            terms.push_back(dictionary_row(std::move(row), created_at));
        })) {
        return terms;
    }
    // The plain reader may have handed over rows before it gave up; without this they would appear
    // twice.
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
        // Rows are numbered from 1 in the message, and one bad row fails the whole list.
        if (!row) return fail(fmt::format("row {}: {}", i + 1, row.error()));
        terms.push_back(dictionary_row(std::move(*row), created_at));
    }
    return terms;
}

EditionTables build_edition_tables(const std::array<std::string_view, 4>& list_texts) {
    EditionTables t;
    for (std::size_t list = 0; list < list_texts.size(); ++list) {
        // The tables keep only ids and terms, so the creation time is left empty.
        auto rows = parse_term_list_text(list_texts[list], kEditionCategories[list], "");
        if (!rows) continue;
        for (auto& row : *rows) {
            const std::string_view term = row.term;
            std::size_t i = 0;
            // Digits, spaces and punctuation separate words: "Type 2 MRI-scan" adds "type", "mri"
            // and "scan". A term that ends in other characters leaves an empty last run, which the
            // length check drops.
            while (i < term.size()) {
                while (i < term.size() && !base::text::is_ascii_letter(static_cast<unsigned char>(term[i]))) ++i;
                const std::size_t start = i;
                while (i < term.size() && base::text::is_ascii_letter(static_cast<unsigned char>(term[i]))) ++i;
                if (i > start) t.term_words.insert(base::text::ascii_lower(term.substr(start, i - start)));
            }
            // Comes last because `term` is a view of the string moved here. When an id repeats,
            // the later row wins.
            t.term_by_id.insert_or_assign(std::move(row.id), std::move(row.term));
        }
    }
    return t;
}

std::string write_term_word_table(const EditionTables& tables) {
    std::vector<text::TextEntry> entries;
    entries.reserve(tables.term_words.size());
    // The value stays empty because is_edition_term_word asks only whether the key exists.
    for (const auto& word : tables.term_words) entries.emplace_back(word, std::string_view{});
    return text::write_ready_text_table(entries);
}

std::string write_term_id_table(const EditionTables& tables) {
    std::vector<text::TextEntry> entries;
    entries.reserve(tables.term_by_id.size());
    for (const auto& [id, term] : tables.term_by_id) entries.emplace_back(id, term);
    return text::write_ready_text_table(entries);
}

}  // namespace mt::services::terms
