/*
 * Cuts a shortcut's expansion into literal text and {name} blanks, joins it again with values, and
 * prepares dictated words so that they can be matched to the blanks. Data passes from step to
 * step: the parsed template gives the field names, the names give label phrases, and the phrases
 * give the flat label list that the hyphen pass and the tokenizer both need. The hyphen pass comes
 * before the tokenizer, which takes its changed text and its spans. Token offsets are byte offsets
 * into the dictated text, and nothing is kept between calls but the constant alias table.
 */
#include "services/shortcuts/fields/template_fields.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "services/shortcuts/fields/field_numbers.h"
#include "services/shortcuts/fields/vital_units.h"
#include "base/text/unicode.h"

namespace mt::services::shortcuts::fields {
namespace {

struct AliasRow {
    // Compared with the result of field_key, so a key must be lower-case and without "_" or it
    // can't match.
    std::initializer_list<std::string_view> keys;
    // Written with single words separated by spaces; split_spaces cuts them before use.
    // Lower-case, because they are compared with lower-cased dictation.
    std::initializer_list<std::string_view> phrases;
};

// FIELD_LABEL_ALIASES, in order, odd entries included (speech recognition writes them).
const std::array<AliasRow, 21>& field_label_aliases() {
    // The array size must follow the number of rows: too many rows don't compile, and too few
    // leave empty rows at the end that match no field.
    static const std::array<AliasRow, 21> rows = {{
        {{"bp", "bloodpressure"}, {"blood pressure", "bp", "b p", "pressure"}},
        {{"hr", "heartrate", "pulse"}, {"heart rate", "pulse rate", "pulse", "hr", "h r", "heartrate"}},
        {{"rr", "resp", "resprate", "respiratoryrate", "respirations"},
         {"respiratory rate", "respiration rate", "respirations", "respiration", "respiratory", "respirate",
          "resp rate", "resp", "resps", "breathing rate", "rr", "r r"}},
        {{"temp", "temperature", "t"}, {"temperature", "temp", "tmax", "t max"}},
        {{"spo2", "o2", "o2sat", "o2sats", "sat", "sats", "pox", "pulseox", "oxygen", "saturation"},
         {"spo2", "sp o2", "sp02", "sp o 2", "o2 sat", "o2 sats", "o2 saturation", "o 2 sat", "o 2 sats",
          "oxygen saturation", "oxygen sat", "oxygen sats", "oxygen", "o2", "sats", "sat", "saturation",
          "saturating", "pulse ox", "pulse oximetry", "pulse oximeter", "pulseox", "sas", "sass", "sads",
          "stats", "s"}},
        {{"weight", "wt"}, {"weight", "wt", "body weight"}},
        {{"height", "ht"}, {"height", "ht"}},
        {{"bmi"}, {"bmi", "b m i", "body mass index"}},
        {{"pain", "painscore"}, {"pain score", "pain level", "pain"}},
        {{"glucose", "bg", "bs", "bloodsugar", "bloodglucose", "fsbg"},
         {"blood sugar", "blood glucose", "glucose", "finger stick", "fingerstick"}},
        {{"dob", "dateofbirth", "birthdate"}, {"date of birth", "birth date", "dob", "d o b"}},
        {{"mrn"}, {"medical record number", "medical record", "mrn", "m r n"}},
        {{"sex", "gender"}, {"sex", "gender"}},
        {{"cc", "chiefcomplaint"}, {"chief complaint", "cc"}},
        {{"medication", "med", "drug"}, {"medication", "medicine", "drug"}},
        {{"dose", "dosage"}, {"dose", "dosage"}},
        {{"frequency", "freq"}, {"frequency", "freq"}},
        {{"refills"}, {"refills", "refill"}},
        {{"instructions", "sig"}, {"instructions", "sig"}},
        {{"providername", "provider"}, {"provider name", "provider"}},
        {{"severity"}, {"severity", "pain score"}},
    }};
    return rows;
}

// ASCII only, so "{first name}" and "{}" are not blanks and stay in the literal text. The cast
// keeps bytes above 127 from turning negative.
bool is_name_char(char c) {
    return base::text::is_ascii_alnum(static_cast<unsigned char>(c)) || c == '_';
}
bool is_letter(char32_t c) {
    return base::text::is_ascii_letter(c) || base::text::is_alphabetic(c);
}

// Exact comparison, so the word has to be lower-cased before the call.
bool is_label(const std::vector<std::string>& labels, std::string_view word) {
    return std::find(labels.begin(), labels.end(), word) != labels.end();
}

// Empty parts are dropped, so doubled, leading or trailing spaces do no harm: "b p" and "b  p "
// both give "b", "p". An empty phrase gives no words.
LabelPhrase split_spaces(std::string_view phrase) {
    LabelPhrase words;
    std::size_t from = 0;
    while (from <= phrase.size()) {
        const auto space = phrase.find(' ', from);
        const auto word = phrase.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from);
        if (!word.empty()) words.emplace_back(word);
        if (space == std::string_view::npos) break;
        from = space + 1;
    }
    return words;
}

// The alphanumeric characters of the text, fully lower-cased.
std::string alphanumeric_lower(std::string_view text) {
    // Punctuation goes too: "98.6%" becomes "986". A token's text therefore serves for comparing
    // words, while the number as written can only be read through the token's offsets.
    std::string kept;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = base::text::decode_at(text, pos);
        if (base::text::is_alphanumeric(c.cp)) kept.append(text.substr(pos, c.size));
        pos += c.size;
    }
    return base::text::to_lower(kept);
}

bool starts_with_ascii_digit(std::string_view text) {
    return !text.empty() && base::text::is_ascii_digit(static_cast<unsigned char>(text.front()));
}

// The words between two offsets, cut at white space, with their absolute offsets.
template <class Visit>
void for_each_word(std::string_view text, std::size_t start, std::size_t end, Visit&& visit) {
    // Both offsets must lie between characters and within the text, since pos moves by whole
    // characters and would run past an end that cuts one in half.
    std::size_t pos = start;
    while (pos < end) {
        while (pos < end) {
            const auto c = base::text::decode_at(text, pos);
            if (!base::text::is_white_space(c.cp)) break;
            pos += c.size;
        }
        const std::size_t word_start = pos;
        while (pos < end) {
            const auto c = base::text::decode_at(text, pos);
            if (base::text::is_white_space(c.cp)) break;
            pos += c.size;
        }
        // White space at the end of the range leaves an empty word, which is not visited; the
        // visitor can count on at least one character.
        if (pos > word_start) visit(word_start, text.substr(word_start, pos - word_start));
    }
}

// The part of a word without its leading and trailing characters that are not letters or
// digits, as offsets into the part.
std::pair<std::size_t, std::size_t> core_bounds(std::string_view part) {
    const auto core = base::text::trim_to_alphanumeric(part);
    // With no letter or digit at all, equal bounds make the caller's substr an empty core.
    if (core.empty()) return {0, 0};
    // Pointer subtraction works only because the trimmed view points into the same characters as
    // part.
    const auto begin = static_cast<std::size_t>(core.data() - part.data());
    return {begin, begin + core.size()};
}

bool holds_any(std::string_view text, std::string_view marks) {
    return text.find_first_of(marks) != std::string_view::npos;
}

// Cuts a word's core into pieces: a number glued to a label, or a label glued to a number.
std::vector<std::pair<std::size_t, std::size_t>> cut_core(std::string_view core, const std::vector<std::string>& labels) {
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    std::size_t pos = 0;
    while (pos < core.size()) {
        const auto c = base::text::decode_at(core, pos);
        if (base::text::is_ascii_digit(c.cp)) {
            std::size_t number_end = pos;
            // The marks inside a number stay with it, so "120/80pulse" is read as the number
            // "120/80" followed by letters, not cut at the slash.
            while (number_end < core.size() &&
                   (base::text::is_ascii_digit(static_cast<unsigned char>(core[number_end])) ||
                    std::string_view("%,./").find(core[number_end]) != std::string_view::npos)) {
                ++number_end;
            }
            std::size_t letters_end = number_end;
            while (letters_end < core.size()) {
                const auto l = base::text::decode_at(core, letters_end);
                if (!is_letter(l.cp)) break;
                letters_end += l.size;
            }
            const auto letters = core.substr(number_end, letters_end - number_end);
            // One-letter labels don't cut here, so "98s" stays whole even if "s" is a label. The
            // second test looks at all that follows the number, because a label holding a digit,
            // such as "spo2", ends the letter run early at "spo".
            if (letters.size() >= 2 && (is_label(labels, base::text::to_lower(letters)) ||
                                        find_glued_label(core.substr(number_end), labels))) {
                pieces.emplace_back(pos, number_end);
                pos = number_end;
                continue;
            }
        } else if (const auto glued = find_glued_label(core.substr(pos), labels)) {
            // The result is used as the label's length; it must be above zero or pos would not
            // advance. The number after the label is handled in the next round.
            pieces.emplace_back(pos, pos + *glued);
            pos += *glued;
            continue;
        }
        // Whatever can't be cut becomes the last piece. For a core such as "5mg", where "mg" is no
        // label, that is the only piece, which tells the tokenizer that nothing was glued.
        pieces.emplace_back(pos, core.size());
        break;
    }
    // A piece before another loses its trailing characters that are neither letters, digits
    // nor "%".
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
        // In "98%,pulse" the number run also took the comma; the piece shrinks to "98%". The last
        // piece needs no trimming because the tokenizer has already trimmed the end of the core.
        auto& [from, to] = pieces[k];
        while (to > from) {
            const auto last = base::text::decode_before(core, to);
            if (base::text::is_alphanumeric(last.cp) || last.cp == U'%') break;
            to -= last.size;
        }
    }
    return pieces;
}

// The tokens of one piece: hyphen parts after a label, a "temp:98.6" cut, or the piece itself.
void piece_tokens(std::string_view piece, std::size_t offset, const std::vector<std::string>& labels,
                  FieldTokens& out) {
    auto add = [&](std::size_t from, std::size_t to) {
        FieldToken token;
        token.text = alphanumeric_lower(piece.substr(from, to - from));
        token.start = offset + from;
        token.end = offset + to;
        out.push_back(std::move(token));
    };
    // Hyphen parts come first, before the cut at ":" or "-" below, since only this branch sets the
    // hyphen flags. If "pain" is a label, "pain-level" gives "pain" with hyphen_first and "level"
    // with hyphen_joined.
    if (piece.find('-') != std::string_view::npos) {
        std::vector<std::pair<std::size_t, std::size_t>> parts;
        std::size_t from = 0;
        while (true) {
            const auto dash = piece.find('-', from);
            const std::size_t to = dash == std::string_view::npos ? piece.size() : dash;
            parts.emplace_back(from, to);
            if (dash == std::string_view::npos) break;
            from = dash + 1;
        }
        const auto first = alphanumeric_lower(piece.substr(parts[0].first, parts[0].second - parts[0].first));
        const bool later_hold_words =
            std::all_of(parts.begin() + 1, parts.end(), [&](const auto& part) {
                return base::text::contains_alphanumeric(
                    piece.substr(part.first, part.second - part.first));
            });
        // The minimum of two characters keeps words such as "t-shirt" whole when "t" is a label.
        if (first.size() >= 2 && is_label(labels, first) && later_hold_words) {
            for (std::size_t k = 0; k < parts.size(); ++k) {
                add(parts[k].first, parts[k].second);
                (k == 0 ? out.back().hyphen_first : out.back().hyphen_joined) = true;
            }
            return;
        }
    }
    // Cuts once, at the first ":" or "-" that has a letter before it and a digit after it, whether
    // or not the letters are a label: "covid-19" gives "covid" and "19". In "120-80" a digit comes
    // before the hyphen, so it stays one token. The loop bounds leave a character on both sides.
    for (std::size_t pos = 1; pos + 1 < piece.size(); ++pos) {
        if (piece[pos] != ':' && piece[pos] != '-') continue;
        if (!base::text::is_ascii_digit(static_cast<unsigned char>(piece[pos + 1]))) continue;
        if (!is_letter(base::text::decode_before(piece, pos).cp)) continue;
        add(0, pos);
        add(pos + 1, piece.size());
        return;
    }
    add(0, piece.size());
}

}  // namespace

// "BP {bp} today" gives the text "BP ", the field "bp" and the text " today". Text segments are
// never empty and never adjacent, because literal characters gather until a field or the end; an
// empty input gives no segments.
Template parse_template(std::string_view text) {
    Template segments;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) segments.push_back({TemplateSegment::Kind::Text, std::move(literal)});
        // A moved-from string has an unspecified value, so it must be cleared before more
        // characters are added.
        literal.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{') {
            std::size_t j = i + 1;
            while (j < text.size() && is_name_char(text[j])) ++j;
            if (j > i + 1 && j < text.size() && text[j] == '}') {
                flush();
                segments.push_back({TemplateSegment::Kind::Field, std::string(text.substr(i + 1, j - i - 1))});
                i = j + 1;
                continue;
            }
        }
        // An opening brace that starts no valid blank is copied alone and the scan goes on right
        // behind it, so "{a {b}" still finds the field "b".
        literal.push_back(text[i++]);
    }
    flush();
    return segments;
}

// Both lists have one entry per field in template order, so an index means the same blank in each
// and in FieldValues. A name used twice appears twice.
TemplateFieldNames template_field_names(const Template& segments) {
    TemplateFieldNames names;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (segments[k].kind != TemplateSegment::Kind::Field) continue;
        names.names.push_back(segments[k].value);
        const bool text_follows = k + 1 < segments.size() && segments[k + 1].kind == TemplateSegment::Kind::Text;
        names.following.push_back(text_follows ? segments[k + 1].value : std::string());
    }
    return names;
}

// Values are taken by position, not by name. Only fields advance the counter, so it has to count
// the same way as template_field_names.
std::string render_template(const Template& segments, const FieldValues& values, const LiteralExpander& expand) {
    std::string out;
    std::size_t field = 0;
    for (const auto& segment : segments) {
        if (segment.kind == TemplateSegment::Kind::Text) {
            // Only literal text goes through the expander; a dictated value that looks like a
            // placeholder is written as it is. Without an expander the literal is copied
            // unchanged.
            out += expand ? expand(segment.value) : segment.value;
            continue;
        }
        // A value list that is too short counts as absent values, and surplus values are ignored.
        // A value that is present but empty writes nothing, not "___".
        if (field < values.size() && values[field]) out += *values[field];
        else out += "___";
        ++field;
    }
    return out;
}

// Entry k belongs to names[k], even if it is empty, as for a name made only of underscores. The
// field's own words come first, then its aliases in table order: "bp" gives "bp", "blood
// pressure", "b p", "pressure".
FieldLabelPhrases field_label_phrases(const std::vector<std::string>& names) {
    FieldLabelPhrases all;
    all.reserve(names.size());
    for (const auto& name : names) {
        std::vector<LabelPhrase> phrases;
        LabelPhrase key_parts;
        for (auto part : split_spaces(base::text::ascii_lower(name))) {
            // Split at "_" (never at spaces: a field name has none).
            std::size_t from = 0;
            while (from <= part.size()) {
                const auto underscore = part.find('_', from);
                auto piece = part.substr(from, underscore == std::string::npos ? std::string::npos : underscore - from);
                if (!piece.empty()) key_parts.push_back(std::move(piece));
                if (underscore == std::string::npos) break;
                from = underscore + 1;
            }
        }
        if (!key_parts.empty()) phrases.push_back(std::move(key_parts));
        const auto key = field_key(name);
        for (const auto& row : field_label_aliases()) {
            if (std::find(row.keys.begin(), row.keys.end(), key) == row.keys.end()) continue;
            for (auto phrase : row.phrases) {
                auto words = split_spaces(phrase);
                // The name's own phrase is often in the table as well; comparing whole word lists
                // keeps it from appearing twice.
                if (std::find(phrases.begin(), phrases.end(), words) == phrases.end()) phrases.push_back(std::move(words));
            }
        }
        all.push_back(std::move(phrases));
    }
    return all;
}

// Each phrase adds its words run together and its last word, the one next to a value that follows:
// "blood pressure" adds "bloodpressure" and "pressure". For a single word both are the same and
// the second is dropped.
std::vector<std::string> label_tokens(const FieldLabelPhrases& phrases) {
    std::vector<std::string> tokens;
    auto add = [&](std::string token) {
        if (!is_label(tokens, token)) tokens.push_back(std::move(token));
    };
    for (const auto& field : phrases) {
        for (const auto& phrase : field) {
            if (phrase.empty()) continue;
            std::string joined;
            for (const auto& word : phrase) joined += word;
            add(std::move(joined));
            add(phrase.back());
        }
    }
    return tokens;
}

HyphenPass split_label_hyphens(std::string_view text, std::size_t start, std::size_t end,
                               const std::vector<std::string>& labels) {
    // Words are read from the original text and changed in the copy, so the views into the input
    // stay valid during the pass.
    HyphenPass pass{std::string(text), {}};
    for_each_word(text, start, end, [&](std::size_t word_start, std::string_view word) {
        if (word.find('-') == std::string_view::npos) return;
        std::vector<std::string_view> parts;
        std::size_t from = 0;
        while (true) {
            const auto dash = word.find('-', from);
            parts.push_back(word.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
            if (dash == std::string_view::npos) break;
            from = dash + 1;
        }
        // One matching part is enough for the whole word: a label glued to a number, a label
        // before a digit or number word ("pulse-72", "pulse-seventy"), or a label of two or more
        // characters after a digit ("72-pulse").
        bool qualifies = false;
        for (std::size_t k = 0; k < parts.size() && !qualifies; ++k) {
            const auto [core_begin, core_end] = core_bounds(parts[k]);
            const auto core = parts[k].substr(core_begin, core_end - core_begin);
            const auto normal = alphanumeric_lower(core);
            if (find_glued_label(core, labels)) {
                qualifies = true;
            } else if (is_label(labels, normal) && k + 1 < parts.size() &&
                       (starts_with_ascii_digit(parts[k + 1]) ||
                        number_word_value(alphanumeric_lower(parts[k + 1])).has_value())) {
                qualifies = true;
            } else if (normal.size() >= 2 && is_label(labels, normal) && k > 0 &&
                       !parts[k - 1].empty() &&
                       base::text::is_ascii_digit(
                           static_cast<unsigned char>(parts[k - 1].back()))) {
                qualifies = true;
            }
        }
        if (!qualifies) return;
        // One byte replaces one byte, which keeps the length and every offset. All hyphens of the
        // word go, so "pulse-72-regular" becomes three words.
        for (std::size_t pos = word_start; pos < word_start + word.size(); ++pos) {
            if (pass.text[pos] == '-') pass.text[pos] = ' ';
        }
        pass.spans.emplace_back(word_start, word_start + word.size());
    });
    return pass;
}

TokenizedWords tokenize_field_words(std::string_view copy, std::size_t start, std::size_t end,
                                    const std::vector<std::string>& labels, const std::vector<HyphenSpan>& spans) {
    TokenizedWords result;
    auto& tokens = result.tokens;
    // A stop belongs to the token before it; with no token yet, it is kept in leading_stop.
    auto mark_stop = [&] {
        if (tokens.empty()) result.leading_stop = true;
        else tokens.back().sentence_end = true;
    };
    for_each_word(copy, start, end, [&](std::size_t word_start, std::string_view word) {
        // A word made only of marks, such as a lone ",", gives no token but passes its marks back
        // to the previous one.
        if (!base::text::contains_alphanumeric(word)) {
            if (holds_any(word, ".!?")) mark_stop();
            if (holds_any(word, ",;") && !tokens.empty()) tokens.back().comma_after = true;
            return;
        }
        // The core: from the first letter or digit to the last letter, digit or "%".
        std::size_t core_begin = 0;
        // Ends inside the word, because words without a letter or digit have already returned.
        while (!base::text::alphanumeric_at(word, core_begin))
            core_begin += base::text::decode_at(word, core_begin).size;
        std::size_t core_end = word.size();
        while (core_end > core_begin) {
            const auto last = base::text::decode_before(word, core_end);
            if (base::text::is_alphanumeric(last.cp) || last.cp == U'%') break;
            core_end -= last.size;
        }
        const auto before = word.substr(0, core_begin);
        const auto core = word.substr(core_begin, core_end - core_begin);
        const auto after = word.substr(core_end);
        // Must run before the tokens of this word are added, or the stop would land on the word
        // that follows it.
        if (holds_any(before, ".!?")) mark_stop();

        const auto pieces = cut_core(core, labels);
        const std::size_t core_offset = word_start + core_begin;
        if (pieces.size() >= 2) {
            for (const auto& [from, to] : pieces) {
                FieldToken token;
                token.text = alphanumeric_lower(core.substr(from, to - from));
                token.start = core_offset + from;
                token.end = core_offset + to;
                tokens.push_back(std::move(token));
            }
        } else {
            piece_tokens(core, core_offset, labels, tokens);
        }
        // Marks behind the word go to its last token: in "120/80pulse," the comma belongs to
        // "pulse". There is always a last token here, since both branches add at least one.
        tokens.back().comma_after = holds_any(after, ",;");
        tokens.back().sentence_end = ends_sentence(after, core);
    });
    for (auto& token : tokens) {
        for (const auto& [span_start, span_end] : spans) {
            // The hyphens are gone from the copy, so the spans tell which tokens they joined. For
            // "pulse-72" at offset 10 the span is 10 to 18: "72" starts at 16 and is marked, while
            // "pulse" starts at 10 and is not.
            if (span_start < token.start && token.end <= span_end) token.hyphen_joined = true;
        }
    }
    return result;
}

}  // namespace mt::services::shortcuts::fields
