/*
 * Removes hesitation sounds and filler phrases from a take, and drops a spoken «percent» that
 * repeats a "%" sign. remove_filler_words runs remove_one_filler once for each entry of the table,
 * each pass on the result of the one before, and then tidies spaces and commas over the whole
 * text. A sound goes wherever it stands as a word, while a phrase goes only between punctuation or
 * text edges, because its words often carry meaning.
 */
#include "services/cleanup/fillers.h"

#include <array>

#include "services/cleanup/self_corrections.h"
#include "base/text/string_edits.h"
#include "base/text/unicode.h"

namespace mt::services::cleanup {
namespace {

struct Filler {
    std::string_view text;
    FillerKind kind;
};

constexpr std::array<Filler, 20> kFillers{{
    {"um", FillerKind::Sound},        {"umm", FillerKind::Sound},      {"uh", FillerKind::Sound},
    {"uhm", FillerKind::Sound},       {"er", FillerKind::Sound},       {"erm", FillerKind::Sound},
    {"ah", FillerKind::Sound},        {"hmm", FillerKind::Sound},      {"mhm", FillerKind::Sound},
    {"mm", FillerKind::Sound},        {"you know", FillerKind::Phrase}, {"I mean", FillerKind::Phrase},
    {"basically", FillerKind::Phrase}, {"actually", FillerKind::Phrase}, {"literally", FillerKind::Phrase},
    {"sort of", FillerKind::Phrase},  {"kind of", FillerKind::Phrase}, {"okay so", FillerKind::Phrase},
    {"so yeah", FillerKind::Phrase},  {"yeah so", FillerKind::Phrase},
}};

bool is_boundary_mark(char c) {
    return c == '\n' || c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}
bool is_sentence_end(char c) { return c == '\n' || c == '!' || c == '.' || c == '?'; }
bool is_closing_mark(char c) {
    return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}

bool ascii_alnum_byte(std::string_view text, std::size_t pos) {
    return pos < text.size() && base::text::is_ascii_alnum(static_cast<unsigned char>(text[pos]));
}

// A filler written in capitals, such as «ER», is kept as an abbreviation. A space is not a
// capital, so a phrase of two words never passes this test.
bool all_capitals(std::string_view occurrence) {
    for (char c : occurrence) {
        if (!base::text::is_ascii_upper(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// «5 mm», «five mm»: millimetres, not a hum.
bool is_millimetres(std::string_view text, std::size_t occurrence) {
    const auto before = base::text::trim_white_space_end(text.substr(0, occurrence));
    std::size_t start = before.size();
    while (start > 0 && !base::text::is_white_space(base::text::decode_before(before, start).cp)) {
        start -= base::text::decode_before(before, start).size;
    }
    const auto word = before.substr(start);
    // At the start of the text there is no word to measure, so «mm» counts as a hum.
    if (word.empty()) return false;
    for (char c : word) {
        if (base::text::is_ascii_digit(static_cast<unsigned char>(c))) return true;
    }
    return is_number_word(word);
}

}  // namespace

// Finds the filler regardless of ASCII case and copies the text around it. «So, um, we left» loses
// both commas with the sound and becomes «So we left»; «Um, we left» becomes «We left», because
// the next word takes over the sentence start.
std::string remove_one_filler(std::string_view text, std::string_view filler, FillerKind kind) {
    const auto lower_filler = base::text::ascii_lower(filler);
    std::string out;
    std::size_t copied = 0;
    std::size_t search = 0;
    while (true) {
        const std::size_t at = base::text::find_ascii_ci(text, lower_filler, search);
        if (at == std::string_view::npos) break;
        const std::size_t end = at + filler.size();
        // Moved on before the tests below, so a skipped occurrence is not found again.
        search = end;
        // Whole words only: «umbrella» holds «um» but a letter follows it.
        if ((at > 0 && ascii_alnum_byte(text, at - 1)) || ascii_alnum_byte(text, end)) continue;
        if (at < copied || all_capitals(text.substr(at, filler.size()))) continue;

        std::size_t before_pos = at;
        while (before_pos > 0 && text[before_pos - 1] == ' ') --before_pos;
        const bool at_start = before_pos == 0;
        const char before = at_start ? '\0' : text[before_pos - 1];
        std::size_t after_pos = end;
        while (after_pos < text.size() && text[after_pos] == ' ') ++after_pos;
        const bool at_end = after_pos == text.size();
        const char after = at_end ? '\0' : text[after_pos];

        if (lower_filler == "mm" && is_millimetres(text, at)) continue;

        const bool before_boundary = at_start || is_boundary_mark(before);
        const bool after_boundary = at_end || is_boundary_mark(after);
        // «Actually, we left» loses its phrase, standing between the text start and a comma; «we
        // actually left» keeps it, with letters on both sides.
        const bool remove = kind == FillerKind::Sound || (before_boundary && after_boundary);
        if (!remove) continue;
        const bool opens_sentence = at_start || is_sentence_end(before);

        std::size_t stretch_start = before_pos;
        if (!at_start && before == ',') stretch_start = before_pos - 1;
        std::size_t stretch_end = end;
        if (!at_end && after == ',') stretch_end = after_pos + 1;

        if (stretch_start > copied) out.append(text.substr(copied, stretch_start - copied));
        std::size_t next = stretch_end;
        while (next < text.size() && text[next] == ' ') ++next;
        // The spaces around the filler shrink to one, and to none at the start of the output or
        // before a closing mark: «We left um.» becomes «We left.».
        if (!out.empty() && !(next < text.size() && is_closing_mark(text[next]))) out.push_back(' ');
        copied = next;
        if (opens_sentence && next < text.size()) {
            const auto d = base::text::decode_at(text, next);
            if (base::text::is_ascii_lower(d.cp) || base::text::is_lowercase(d.cp)) {
                base::text::append_upper(out, d.cp);
                copied = next + d.size;
            }
        }
        search = std::max(search, copied);
    }
    // Nothing was removed. A text that is only «um» also has empty output but copied at 2, so it
    // goes on and returns empty.
    if (copied == 0 && out.empty()) return std::string(text);
    out.append(text.substr(std::min(copied, text.size())));
    return out;
}

std::string remove_filler_words(std::string_view input) {
    std::string text(input);
    for (const auto& filler : kFillers) text = remove_one_filler(text, filler.text, filler.kind);
    // Double spaces go first, so that a single space is left before a comma or point for the next
    // two replacements to find.
    base::text::collapse_double_spaces(text);
    base::text::replace_all(text, " ,", ",");
    base::text::replace_all(text, " .", ".");
    while (!text.empty() && text.front() == ',') {
        // Strips the commas left at the front: for «, , yes» the first loop moves i to 4 and «yes»
        // remains.
        std::size_t i = 0;
        while (text.compare(i, 2, ", ") == 0) i += 2;
        while (i < text.size() && text[i] == ',') ++i;
        text.erase(0, i);
    }
    base::text::replace_all(text, ",,", ",");
    return std::string(base::text::trim_white_space(text));
}

std::string drop_percent_word_after_sign(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        out.push_back(text[i]);
        if (text[i] != '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && text[j] == ' ') ++j;
        // At least one space must follow the sign, and at least seven bytes must be left, the
        // length of «percent».
        const bool room = j > i + 1 && text.size() - j >= 7;
        std::size_t word_end = 0;
        if (room) {
            for (std::string_view word : {"percent", "per cent"}) {
                // A letter or digit right behind rules the word out, so «5% percentage» stays,
                // while «5% percent» becomes «5%».
                if (base::text::starts_with_ascii_ci(text, j, word) &&
                    (j + word.size() == text.size() ||
                     !base::text::is_alphanumeric(
                         base::text::decode_at(text, j + word.size()).cp))) {
                    word_end = j + word.size();
                    break;
                }
            }
        }
        // On a match the spaces and the word are skipped together. Otherwise only the sign is
        // passed, and the spaces after it are copied by the next rounds.
        i = word_end != 0 ? word_end : i + 1;
    }
    return out;
}

}  // namespace mt::services::cleanup
