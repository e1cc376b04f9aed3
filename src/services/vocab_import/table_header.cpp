/*
 * Recognises what a table's columns and category cells mean by looking words up in two fixed
 * lists. A header cell is first reduced to lower-case words with single spaces, then matched whole
 * against the header list, and a row counts as a header only if some cell names the term column.
 * The same test decides whether a guessed delimiter is believed: the first content line is split
 * with it and must come out as a header. Category words are matched as given, so their caller does
 * the trimming and lower-casing.
 */
#include "services/vocab_import/table_header.h"

#include "base/text/unicode.h"

#include <array>
#include <utility>

namespace mt::services::vocab_import {
namespace {

// Keys must be written as normalize_header_cell returns them, since the match is exact:
// "Spoken-Form" arrives as "spoken form" but "SpokenForm" as "spokenform", hence both spellings.
// The size must equal the number of entries; a spare slot would hold an empty word with the role
// Term, and every blank cell would then name the term column.
constexpr std::array<std::pair<std::string_view, ColumnRole>, 37> kHeaderWords{{
    {"term", ColumnRole::Term},
    {"terms", ColumnRole::Term},
    {"word", ColumnRole::Term},
    {"words", ColumnRole::Term},
    {"entry", ColumnRole::Term},
    {"phrase", ColumnRole::Term},
    {"phrases", ColumnRole::Term},
    {"written", ColumnRole::Term},
    {"spelling", ColumnRole::Term},
    {"vocabulary", ColumnRole::Term},
    {"writtenform", ColumnRole::Term},
    {"written form", ColumnRole::Term},
    {"word or phrase", ColumnRole::Term},
    {"correct spelling", ColumnRole::Term},
    {"alt", ColumnRole::Alternatives},
    {"alts", ColumnRole::Alternatives},
    {"alternate", ColumnRole::Alternatives},
    {"alternates", ColumnRole::Alternatives},
    {"alternative", ColumnRole::Alternatives},
    {"alternatives", ColumnRole::Alternatives},
    {"alternative spellings", ColumnRole::Alternatives},
    {"spoken", ColumnRole::Alternatives},
    {"spokenform", ColumnRole::Alternatives},
    {"spoken form", ColumnRole::Alternatives},
    {"spoken forms", ColumnRole::Alternatives},
    {"heard as", ColumnRole::Alternatives},
    {"variants", ColumnRole::Alternatives},
    {"sounds like", ColumnRole::Alternatives},
    {"misspellings", ColumnRole::Alternatives},
    {"type", ColumnRole::Category},
    {"category", ColumnRole::Category},
    {"categories", ColumnRole::Category},
    {"set", ColumnRole::Set},
    {"list", ColumnRole::Set},
    {"group", ColumnRole::Set},
    {"vocab set", ColumnRole::Set},
    {"vocabulary set", ColumnRole::Set},
}};

// The right-hand side is a category id, which the table reader still checks against the ids the
// import allows. Punctuation is not folded here, so "health-care" finds nothing while "health
// care" does.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kCategoryWords{{
    {"general", "general"},
    {"name", "names"},
    {"names", "names"},
    {"people", "names"},
    {"person", "names"},
    {"persons", "names"},
    {"tech", "technical"},
    {"technical", "technical"},
    {"technology", "technical"},
    {"health", "healthcare"},
    {"medical", "healthcare"},
    {"medicine", "healthcare"},
    {"clinical", "healthcare"},
    {"healthcare", "healthcare"},
    {"health care", "healthcare"},
    {"law", "legal"},
    {"legal", "legal"},
    {"finance", "finance"},
    {"financial", "finance"},
    {"insurance", "insurance"},
}};

std::string normalize_header_cell(std::string_view cell) {
    std::string_view trimmed = base::text::trim_white_space(cell);
    while (trimmed.starts_with("\xEF\xBB\xBF")) trimmed.remove_prefix(3);
    const std::string lowered = base::text::to_lower(trimmed);
    std::string spaced;
    spaced.reserve(lowered.size());
    for (std::size_t i = 0; i < lowered.size();) {
        const auto c = base::text::decode_at(lowered, i);
        if (base::text::is_alphanumeric(c.cp)) {
            spaced.append(lowered, i, c.size);
        } else {
            // Each character that is neither letter nor digit becomes a space, and the split below
            // collapses the runs: "Spoken_Form:" ends as "spoken form".
            spaced.push_back(' ');
        }
        i += c.size;
    }
    std::string out;
    for (const auto piece : base::text::split_white_space(spaced)) {
        if (!out.empty()) out.push_back(' ');
        out.append(piece);
    }
    return out;
}

std::optional<ColumnRole> role_of(std::string_view normalised) {
    for (const auto& [word, role] : kHeaderWords) {
        if (word == normalised) return role;
    }
    return std::nullopt;
}

}  // namespace

std::optional<HeaderRoles> classify_header_cells(const std::vector<std::string>& cells) {
    HeaderRoles roles;
    roles.reserve(cells.size());
    bool has_term = false;
    for (const auto& cell : cells) {
        // An unknown cell still takes its place as an empty role, so that an index into the roles
        // is also the column number: "Type, Word, Notes" gives Category, Term, none.
        roles.push_back(role_of(normalize_header_cell(cell)));
        has_term = has_term || roles.back() == ColumnRole::Term;
    }
    if (!has_term) return std::nullopt;
    return roles;
}

std::optional<std::string_view> category_for_word(std::string_view lower_word) {
    for (const auto& [word, category] : kCategoryWords) {
        if (word == lower_word) return category;
    }
    return std::nullopt;
}

Delimiter header_delimiter(Delimiter delimiter, std::string_view whole) {
    if (!delimiter) return std::nullopt;
    // None here does not end the import: the table path then takes a vote on the delimiter
    // instead.
    if (!classify_header_cells(split_first_record(first_content_line(whole), *delimiter))) {
        return std::nullopt;
    }
    return delimiter;
}

}  // namespace mt::services::vocab_import
