/*
 * Lower-cases text or searches it regardless of case, byte by byte for ASCII and through
 * base::text::to_lower for everything else.
 */
#include "services/vocab_import/lowered_text.h"

#include "base/text/unicode.h"

#include <algorithm>

namespace mt::services::vocab_import {

void assign_lower(std::string& out, std::string_view input) {
    // Outside ASCII, lower-casing can change the byte length, so it cannot be done in place.
    if (!base::text::is_ascii(input)) {
        out = base::text::to_lower(input);
        return;
    }
    out.assign(input);
    for (char& c : out) c = base::text::ascii_lower_char(c);
}

bool lowered_contains(std::string_view haystack, std::string_view lowered) {
    if (!base::text::is_ascii(haystack))
        return base::text::to_lower(haystack).find(lowered) != std::string::npos;
    return std::search(haystack.begin(), haystack.end(), lowered.begin(), lowered.end(),
                       [](char have, char wanted) {
                           // Only the haystack side is lowered here; an upper-case letter in
                           // `lowered` would never match.
                           return base::text::ascii_lower_char(have) == wanted;
                       }) != haystack.end();
}

}  // namespace mt::services::vocab_import
