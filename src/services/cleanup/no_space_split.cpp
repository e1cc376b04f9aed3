/*
 * Walks the text as alternating runs of white space and other characters, copies the white runs as
 * they are and passes each other run to a helper that decides whether a command glued into it is
 * split off. Text that does not contain the glued word in upper or lower case is returned at once.
 */
#include "services/cleanup/no_space_split.h"

#include "base/text/unicode.h"
#include "services/text/word_lists.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

void split_chunk(std::string_view chunk, std::string& out) {
    const auto core = base::text::trim_to_alphanumeric_end(chunk);
    if (core.empty()) {
        out.append(chunk);
        return;
    }
    // Marks after the last letter or digit are set aside and put back after the split, so
    // «nospace,» becomes «no space,».
    const auto tail = chunk.substr(core.size());
    const auto lower = base::text::ascii_lower(core);
    const std::size_t t = core.size();
    if (t == 7 && lower == "nospace") {
        out.append("no space");
    } else if (t >= 9 && lower.ends_with("-nospace")) {
        // The cut takes 8 bytes, the hyphen included: «hello-nospace» has t = 13, so 5 bytes stay
        // and «hello no space» comes out.
        out.append(core.substr(0, t - 8));
        out.append(" no space");
    } else if (t >= 8 && lower.ends_with("nospace")) {
        const auto part = core.substr(0, t - 7);
        bool letters = true;
        for (char c : part)
            letters = letters && base::text::is_ascii_letter(static_cast<unsigned char>(c));
        const auto lower_part = base::text::ascii_lower(part);
        // A part of two letters is refused, a single letter is enough, and a longer part must be
        // an English word.
        const bool splits = letters && !is_english_word(lower) &&
                            (part.size() == 1 || (part.size() >= 3 && is_english_word(lower_part)));
        if (!splits) {
            out.append(chunk);
            return;
        }
        out.append(part);
        out.append(" no space");
    } else {
        out.append(chunk);
        return;
    }
    out.append(tail);
}

}  // namespace

std::string split_no_space_words(std::string_view text) {
    if (!base::text::contains_ascii_ci(text, "nospace")) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const bool white = base::text::is_white_space(base::text::decode_at(text, i).cp);
        while (i < text.size() &&
               base::text::is_white_space(base::text::decode_at(text, i).cp) == white) {
            i += base::text::decode_at(text, i).size;
        }
        const auto piece = text.substr(start, i - start);
        if (white) {
            out.append(piece);
        } else {
            split_chunk(piece, out);
        }
    }
    return out;
}

}  // namespace mt::services::cleanup
