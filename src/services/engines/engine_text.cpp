/*
 * Compares and classifies words by character, without changing the caller's text.
 */
#include "services/engines/engine_text.h"

#include "base/text/unicode.h"

namespace mt::services::engine_text {

// Steps by whole decoded characters, so multi-byte letters stay intact: "Don't" becomes "dont",
// and pure punctuation gives an empty key.
std::string alphanumeric_key(std::string_view word) {
    std::string kept;
    for (std::size_t i = 0; i < word.size();) {
        const base::text::DecodedChar decoded = base::text::decode_at(word, i);
        if (base::text::is_alphanumeric(decoded.cp)) kept.append(word.substr(i, decoded.size));
        i += decoded.size;
    }
    return base::text::to_lower(kept);
}

// Only the last byte counts, so a closing quote after the full stop gives false.
bool ends_with_sentence_end(std::string_view word) {
    return !word.empty() && (word.back() == '.' || word.back() == '!' || word.back() == '?');
}

bool starts_with_lowercase_letter(std::string_view word) {
    return !word.empty() && base::text::is_lowercase_letter(base::text::decode_at(word, 0).cp);
}

}  // namespace mt::services::engine_text
