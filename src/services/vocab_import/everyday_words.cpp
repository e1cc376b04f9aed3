/*
 * Filters out misrecognitions that are English words in their own right. is_everyday_word runs its
 * tests from cheap to dear: shape first, then the English word test, then a comparison with two
 * spellings of the row's term. Those spellings are made once and kept in the row's context, while
 * the examples go into a list that all rows share.
 */
#include "services/vocab_import/everyday_words.h"

#include "base/text/unicode.h"

#include <fmt/format.h>

#include <array>

namespace mt::services::vocab_import {
namespace {

// U+00E0 to U+00FF; 0 where the character stays.
constexpr std::array<char, 32> kFoldedLatin{'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e',
                                            'e', 'i', 'i', 'i', 'i', 0,   'n', 'o', 'o', 'o', 'o',
                                            'o', 0,   0,   'u', 'u', 'u', 'u', 'y', 0,   'y'};

// Replaces the umlauts and ß before fold_accents runs, which would turn ü into a plain u. "Müller"
// gives "mueller" here and "muller" from fold_accents alone.
std::string german_spelling(std::string_view term) {
    const std::string lowered = base::text::to_lower(term);
    std::string out;
    out.reserve(lowered.size() + 4);
    for (std::size_t i = 0; i < lowered.size();) {
        const auto c = base::text::decode_at(lowered, i);
        switch (c.cp) {
            case U'ä': out += "ae"; break;
            case U'ö': out += "oe"; break;
            case U'ü': out += "ue"; break;
            case U'ß': out += "ss"; break;
            default: out.append(lowered, i, c.size);
        }
        i += c.size;
    }
    return fold_accents(out);
}

// Empty text passes, so callers check the length first.
bool is_ascii_word(std::string_view word) {
    for (const char c : word) {
        if (!base::text::is_ascii_letter(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

std::string fold_accents(std::string_view input) {
    const std::string lowered = base::text::to_lower(input);
    std::string out;
    out.reserve(lowered.size());
    for (std::size_t i = 0; i < lowered.size();) {
        const auto c = base::text::decode_at(lowered, i);
        // The range test must come first, as it keeps the index within 0 to 31. é (U+00E9) reads
        // entry 9, an 'e'.
        if (c.cp >= 0xE0 && c.cp <= 0xFF && kFoldedLatin[c.cp - 0xE0] != 0) {
            out.push_back(kFoldedLatin[c.cp - 0xE0]);
        } else {
            out.append(lowered, i, c.size);
        }
        i += c.size;
    }
    return out;
}

// Both arguments are held by reference, so the term's text and the list must outlive the context.
EverydayWordContext::EverydayWordContext(std::string_view row_term, std::vector<std::string>& shared)
    : term(row_term), examples(shared) {}

bool is_everyday_word(EverydayWordContext& context, std::string_view alternative,
                      const EnglishWordTest& is_english_word) {
    const std::string_view trimmed = base::text::trim_white_space(alternative);
    // Lower-casing keeps ASCII text's length and which of its characters are letters, so most
    // misrecognitions are decided before any copy is made.
    if (base::text::is_ascii(trimmed) && (trimmed.size() < 2 || !is_ascii_word(trimmed)))
        return false;
    // The shape is tested again because text that is not ASCII can become so when lower-cased: the
    // Kelvin sign turns into a plain k.
    const std::string plain = base::text::to_lower(trimmed);
    if (plain.size() < 2 || !is_ascii_word(plain) || !is_english_word(plain)) return false;
    if (!context.folded_and_german) {
        context.folded_and_german.emplace(fold_accents(context.term), german_spelling(context.term));
    }
    const std::string folded = fold_accents(alternative);
    // For the term "Résumé", the alternative "resume" is an English word but equals the folded
    // term, so it is kept.
    if (folded == context.folded_and_german->first || folded == context.folded_and_german->second) return false;
    context.examples.push_back(fmt::format("\"{}\" for {}", alternative, context.term));
    return true;
}

}  // namespace mt::services::vocab_import
