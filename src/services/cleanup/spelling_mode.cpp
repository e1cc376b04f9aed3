/*
 * Finds words dictated letter by letter after «spell» and puts the finished word in their place.
 * The text is cut into word tokens with byte offsets, the scanner reads letters from each «spell»
 * onward, and a run that looks like real spelling becomes a span with its word and an optional
 * suffix. apply_spelling_mode replaces those spans, while the two title passes look up the same
 * spans, one to leave real spellings alone and the other to find «doctor» in front of them. Spans
 * hold offsets into the text they were found in, so each pass finds them afresh.
 */
#include "services/cleanup/spelling_mode.h"

#include <array>

#include "base/text/unicode.h"
#include "services/text/word_lists.h"
#include "services/text/word_set.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

struct AlphabetRow {
    std::string_view word;
    char letter;
};

// Variant spellings have rows of their own. «x ray» and «fox trot» arrive as two tokens, so the
// scanner joins them itself.
constexpr std::array<AlphabetRow, 29> kSpellingAlphabet{{
    {"alpha", 'a'},  {"alfa", 'a'},    {"bravo", 'b'},   {"charlie", 'c'}, {"delta", 'd'},
    {"echo", 'e'},   {"foxtrot", 'f'}, {"golf", 'g'},    {"hotel", 'h'},   {"india", 'i'},
    {"juliet", 'j'}, {"juliett", 'j'}, {"kilo", 'k'},    {"lima", 'l'},    {"mike", 'm'},
    {"november", 'n'}, {"oscar", 'o'}, {"papa", 'p'},    {"quebec", 'q'},  {"romeo", 'r'},
    {"sierra", 's'}, {"tango", 't'},   {"uniform", 'u'}, {"victor", 'v'},  {"whiskey", 'w'},
    {"whisky", 'w'}, {"xray", 'x'},    {"yankee", 'y'},  {"zulu", 'z'},
}};

// Before «spell» these make it a noun, as in «dizzy spell», and no spelling is read.
const FixedWordSet kEpisodeWords{"dry",   "hot",   "wet",      "bad",      "cold",     "warm",
                                 "long",  "dizzy", "short",    "brief",    "magic",    "crying",
                                 "fainting", "coughing", "sneezing", "syncopal", "vasovagal",
                                 "presyncopal"};
const FixedWordSet kNameTitles{"dr",    "mr",     "ms",      "mx",      "mrs",      "miss",
                               "prof",  "judge",  "doctor",  "justice", "professor"};
// «semicolon» must come before «colon»: the first ending that matches wins, and «semicolon» also
// ends in «colon».
constexpr std::array<std::string_view, 4> kSpelledPunctuationWords{"semicolon", "period", "comma",
                                                                   "colon"};
// Tested before each word of a run, so a block of capitals can still carry the total past it.
constexpr std::size_t kMaxLetters = 40;

std::optional<char> alphabet_letter(std::string_view lower) {
    for (const auto& row : kSpellingAlphabet) {
        if (row.word == lower) return row.letter;
    }
    return std::nullopt;
}

bool gap_chars_in(std::string_view gap, std::u32string_view allowed) {
    return !gap.empty() && base::text::consists_of(gap, allowed);
}

// The full stop is left out because it may end the sentence; the dotted set below is accepted only
// under the rule in read_run.
constexpr std::u32string_view kSeparatorChars = U"\t ,-:;\u2010\u2011";
constexpr std::u32string_view kDottedSeparatorChars = U"\t ,-:;\u2010\u2011.";

bool is_space_or_tab_gap(std::string_view gap) { return gap_chars_in(gap, U"\t "); }
// Unlike the test above, this one also passes an empty gap.
bool is_space_gap(std::string_view gap) {
    return gap.find_first_not_of(' ') == std::string_view::npos;
}

// Gives the letters in lower case when the token is 2 to kMaxLetters ASCII capitals. A lone «I», a
// digit or an accented letter yields nothing.
std::optional<std::string> all_caps_letters(std::string_view written) {
    if (written.size() < 2 || written.size() > kMaxLetters) return std::nullopt;
    std::string letters;
    for (char c : written) {
        if (!base::text::is_ascii_upper(static_cast<unsigned char>(c))) return std::nullopt;
        letters.push_back(base::text::ascii_lower_char(c));
    }
    return letters;
}

bool is_single_ascii_letter(std::string_view written) {
    return written.size() == 1 &&
           base::text::is_ascii_letter(static_cast<unsigned char>(written[0]));
}

// `letter` is kept in lower case; `capital` takes effect only when the word is built, so word
// lists can be checked against the plain letters.
struct Letter {
    char letter;
    bool capital;
};

// Keeps a view of the text, which must therefore outlive the scanner.
class SpellingScanner {
public:
    explicit SpellingScanner(std::string_view text) : text_(text), words_(split_word_tokens(text)) {}

    std::vector<SpelledSpan> scan() {
        std::vector<SpelledSpan> spans;
        std::size_t t = 0;
        while (t < words_.size()) {
            if (words_[t].lower != "spell") {
                ++t;
                continue;
            }
            if (auto span = read_run(t)) {
                spans.push_back(std::move(span->first));
                // Resumes after the run's last word, so a «spell» that began a span is not read
                // twice. A failed run moves on by one token, which leaves the words after it open
                // to a later «spell».
                t = span->second + 1;
            } else {
                ++t;
            }
        }
        return spans;
    }

private:
    // The text between two neighbouring tokens, i before j.
    std::string_view gap(std::size_t i, std::size_t j) const {
        return text_.substr(words_[i].end, words_[j].start - words_[i].end);
    }
    bool separator(std::size_t i, std::size_t j) const { return gap_chars_in(gap(i, j), kSeparatorChars); }

    bool is_letter_source(std::size_t i) const {
        const auto written = words_[i].written;
        return is_single_ascii_letter(written) || all_caps_letters(written).has_value() ||
               alphabet_letter(words_[i].lower).has_value();
    }

    // The span and the index of the run's last word, or nothing.
    std::optional<std::pair<SpelledSpan, std::size_t>> read_run(std::size_t trigger) {
        // Only spaces may lie between: «dizzy spell» is skipped, while «dizzy, spell» may still
        // start a spelling.
        if (trigger > 0 && kEpisodeWords.contains(words_[trigger - 1].lower) &&
            is_space_gap(gap(trigger - 1, trigger))) {
            return std::nullopt;
        }
        std::size_t span_start = words_[trigger].start;
        bool all_caps = false;
        if (trigger >= 2 && words_[trigger - 2].lower == "all" && words_[trigger - 1].lower == "caps" &&
            separator(trigger - 2, trigger - 1)) {
            if (separator(trigger - 1, trigger)) {
                all_caps = true;
                // Moving the start back makes the spoken command part of the span, so it
                // disappears with the letters.
                span_start = words_[trigger - 2].start;
            }
        } else if (trigger >= 1 && words_[trigger - 1].lower == "cap" && separator(trigger - 1, trigger)) {
            // Only the start moves here: the first letter of a spelled word is made a capital in
            // any case.
            span_start = words_[trigger - 1].start;
        }

        // `previous` is the last token consumed and `r` the next to read; the gap between them
        // decides whether the run goes on, so both must move together.
        std::size_t previous = trigger;
        std::size_t r = trigger + 1;
        if (r < words_.size() && words_[r].lower == "that" && separator(previous, r)) {
            previous = r++;
        }
        if (r + 1 < words_.size() && words_[r].lower == "all" && words_[r + 1].lower == "caps" &&
            separator(previous, r) && separator(r, r + 1)) {
            previous = r + 1;
            r += 2;
            all_caps = true;
        }

        std::vector<Letter> letters;
        bool pending_capital = false;
        // Stays true while the run holds nothing but single a's and i's, which are also ordinary
        // words. «alpha», «cap a» and blocks of capitals clear it.
        bool only_a_and_i = true;
        bool dotted = false;
        std::size_t last_word = previous;
        std::optional<std::size_t> last_single_letter_word;
        auto add = [&](char letter, bool capital, bool from_a_or_i) {
            letters.push_back({letter, capital});
            only_a_and_i = only_a_and_i && from_a_or_i;
        };

        while (r < words_.size()) {
            if (letters.size() >= kMaxLetters) break;
            const auto g = gap(previous, r);
            if (!gap_chars_in(g, kSeparatorChars)) {
                const bool dotted_gap = gap_chars_in(g, kDottedSeparatorChars);
                // Dots must begin right after the first letter, as in «J. R. R.», and are then
                // allowed for the rest of the run. In «spell b o b. c» the dot comes after three
                // letters and ends the run at the last «b».
                if (!(dotted || (letters.size() == 1 && dotted_gap)) || !dotted_gap) break;
                dotted = true;
            }
            const auto& word = words_[r];
            // 1. «cap d»: a capital letter.
            if ((word.lower == "cap" || word.lower == "capital") && r + 1 < words_.size() &&
                separator(r, r + 1)) {
                // This case comes first so that «CAP» followed by a letter is a command and not
                // the letters c, a, p. If no letter follows, the run ends before «cap».
                const auto& next = words_[r + 1];
                std::optional<char> letter;
                if (is_single_ascii_letter(next.written))
                    letter = base::text::ascii_lower_char(next.written[0]);
                if (!letter) letter = alphabet_letter(next.lower);
                if (!letter) break;
                add(*letter, true, false);
                previous = last_word = r + 1;
                r += 2;
                continue;
            }
            // 2. «x ray», «fox trot».
            if (r + 1 < words_.size() && separator(r, r + 1) &&
                ((word.lower == "x" && words_[r + 1].lower == "ray") ||
                 (word.lower == "fox" && words_[r + 1].lower == "trot"))) {
                // Tried before the single letter: otherwise «x» would be taken alone and «ray»
                // would end the run.
                add(word.lower == "x" ? 'x' : 'f', false, false);
                previous = last_word = r + 1;
                r += 2;
                continue;
            }
            // 3. A single letter.
            if (is_single_ascii_letter(word.written)) {
                const char letter = base::text::ascii_lower_char(word.written[0]);
                add(letter, pending_capital, letter == 'a' || letter == 'i');
                pending_capital = false;
                // Lets the check after the loop tell a lone letter from an alphabet word or a
                // block of capitals at the end of the run.
                last_single_letter_word = r;
                previous = last_word = r++;
                continue;
            }
            // 4. A spelling-alphabet word.
            if (auto letter = alphabet_letter(word.lower)) {
                add(*letter, pending_capital, false);
                pending_capital = false;
                previous = last_word = r++;
                continue;
            }
            // 5. A run of capitals.
            if (auto run = all_caps_letters(word.written)) {
                read_capitals_run(*run, r, letters, pending_capital);
                // A block of capitals counts as spelling even when it holds only a's and i's.
                only_a_and_i = false;
                previous = last_word = r++;
                continue;
            }
            break;
        }

        // A trailing «a» or «I» that starts the next words rather than ending the spelling.
        if (letters.size() >= 3 && last_single_letter_word == last_word && last_word + 1 < words_.size()) {
            const auto& lone = words_[last_word];
            const auto& after = words_[last_word + 1];
            const auto first = base::text::decode_at(after.written, 0).cp;
            if ((lone.written == "a" || lone.written == "I") &&
                is_space_or_tab_gap(gap(last_word - 1, last_word)) &&
                (base::text::is_ascii_lower(first) || base::text::is_lowercase(first)) &&
                base::text::char_count(after.written) >= 2 && !alphabet_letter(after.lower) &&
                is_space_or_tab_gap(gap(last_word, last_word + 1))) {
                // In «spell b o b a friend» the fourth letter is dropped, giving «Bob» and leaving
                // «a friend» in the text. At least three letters are required beforehand, so two
                // remain. Stepping `last_word` back also pulls in the end of the span.
                letters.pop_back();
                --last_word;
            }
        }
        // A «cap» at the end of a block found no letter to raise, so it was spelling after all and
        // its three letters are put back.
        if (pending_capital) {
            for (char c : std::string_view("cap")) letters.push_back({c, false});
        }
        // One letter, or only a's and i's as in «spell a, I», is too weak a sign of spelling, and
        // the text stays as it was.
        if (letters.size() < 2 || only_a_and_i) return std::nullopt;

        std::size_t span_end = words_[last_word].end;
        // The dot after the last initial joins the span only when the sentence clearly goes on,
        // with a small letter or a comma. «spell J.R.R. then» loses it; before «Then» or at the
        // end of the text it stays as a full stop.
        if (dotted && span_end < text_.size() && text_[span_end] == '.') {
            std::size_t i = span_end + 1;
            while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
            if (i < text_.size()) {
                const auto c = base::text::decode_at(text_, i).cp;
                if (base::text::is_ascii_lower(c) || base::text::is_lowercase(c) || c == ',')
                    span_end += 1;
            }
        }

        std::string lower;
        // One character per letter, so positions in `lower` are also positions in `letters`.
        for (const auto& l : letters) lower.push_back(l.letter);
        std::size_t cut = letters.size();
        std::string suffix;
        for (auto mark : kSpelledPunctuationWords) {
            // At least three letters must remain in front of the mark, so a spelled «comma» on its
            // own stays the word itself.
            if (!lower.ends_with(mark) || lower.size() < mark.size() + 3) continue;
            const std::size_t a = lower.size() - mark.size();
            cut = a;
            std::string extra;
            // A word may also be stuck between name and mark. Seven letters leave three for the
            // name and four for that word. For «SMITHTHANKSPERIOD» a is 11, and k = 5 finds
            // «thanks» if the word list has it: the word is «Smith» and the suffix « thanks
            // period». Longer candidates are tried first.
            if (a >= 7) {
                for (std::size_t k = 3; a - k >= 4; ++k) {
                    const auto candidate = lower.substr(k, a - k);
                    if (is_english_word(candidate)) {
                        extra = candidate;
                        cut = k;
                        break;
                    }
                }
            }
            suffix = " " + (extra.empty() ? std::string() : extra + " ") + std::string(mark);
            break;
        }

        std::string word;
        for (std::size_t k = 0; k < cut; ++k) {
            const bool upper = k == 0 || all_caps || letters[k].capital;
            word.push_back(upper ? base::text::ascii_upper_char(letters[k].letter)
                                 : letters[k].letter);
        }
        // The second value is a token index, not an offset; scan() continues from it.
        return std::pair{SpelledSpan{std::move(word), std::move(suffix), span_start, span_end}, last_word};
    }

    // Adds a block of capitals to `letters`, treating a «cap» stuck inside it as a command for the
    // next letter. `pending_capital` carries a command across tokens: one left by the previous
    // block raises this block's first letter, and a «cap» at the very end sets it again.
    void read_capitals_run(const std::string& run, std::size_t r, std::vector<Letter>& letters,
                           bool& pending_capital) {
        const bool had_pending = pending_capital;
        pending_capital = false;
        const std::size_t first_index = letters.size();
        // A known word is taken letter by letter, so the «CAP» in «ESCAPE» is not mistaken for a
        // command.
        if (is_english_word(run)) {
            for (char c : run) letters.push_back({c, false});
        } else {
            // How many letters may follow «cap» in the block: three if more spelling comes next,
            // otherwise one. «MCCAPDON A L D» has three after it and gives «McDonald»; without the
            // further letters «cap» would be kept as spelling.
            const std::size_t w =
                (r + 1 < words_.size() && separator(r, r + 1) && is_letter_source(r + 1)) ? 3 : 1;
            bool mark_next = false;
            for (std::size_t k = 0; k < run.size();) {
                if (k >= 1 && run.compare(k, 3, "cap") == 0 && k + 3 <= run.size() &&
                    k + 3 + w >= run.size()) {
                    k += 3;
                    if (k == run.size()) {
                        pending_capital = true;
                    } else {
                        mark_next = true;
                    }
                    continue;
                }
                letters.push_back({run[k], mark_next});
                mark_next = false;
                ++k;
            }
        }
        if (had_pending && letters.size() > first_index) letters[first_index].capital = true;
    }

    std::string_view text_;
    std::vector<WordToken> words_;
};

// A capital followed by small letters, four characters or more: «Müller» passes, «MacLeod» and
// «Lee» do not. Letters beyond ASCII count as small unless they are upper case.
bool is_name_shaped_after_title(std::string_view word) {
    const auto first = base::text::decode_at(word, 0);
    if (!base::text::is_capital_letter(first.cp) || base::text::char_count(word) < 4) return false;
    for (std::size_t i = first.size; i < word.size();) {
        const auto d = base::text::decode_at(word, i);
        const bool small =
            base::text::is_ascii_lower(d.cp) ||
            (d.cp >= 0xAA && base::text::is_alphabetic(d.cp) && !base::text::is_uppercase(d.cp));
        if (!small) return false;
        i += d.size;
    }
    return true;
}

}  // namespace

// Words are runs of letters and digits, so hyphens and apostrophes split them. `start` and `end`
// are byte offsets, `end` one past the word.
std::vector<WordToken> split_word_tokens(std::string_view text) {
    std::vector<WordToken> words;
    std::size_t start = std::string_view::npos;
    auto flush = [&](std::size_t end) {
        if (start == std::string_view::npos) return;
        const auto written = text.substr(start, end - start);
        words.push_back({base::text::to_lower(written), written, start, end});
        start = std::string_view::npos;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        if (base::text::is_alphanumeric(d.cp)) {
            if (start == std::string_view::npos) start = i;
        } else {
            flush(i);
        }
        i += d.size;
    }
    // A word that reaches the end of the text has no following character to close it.
    flush(text.size());
    return words;
}

std::vector<SpelledSpan> find_spelled_words(std::string_view text) {
    // A cheap way out for text without the trigger. «spelling» gets past it, but the scanner
    // compares whole tokens and ignores it.
    if (!base::text::contains_ascii_ci(text, "spell")) return {};
    return SpellingScanner(text).scan();
}

// Reads a word joined by a hyphen to the end of a spelling. Returns it without the hyphen,
// together with the bytes used including the hyphen, so the caller can add that count to its
// offset.
std::optional<std::pair<std::string, std::size_t>> read_hyphen_spelling(std::string_view rest) {
    std::size_t hyphen = 0;
    if (!rest.empty() && rest[0] == '-') {
        hyphen = 1;
    } else if (rest.starts_with("\u2010") || rest.starts_with("\u2011")) {
        // Both hyphens take three bytes in UTF-8.
        hyphen = 3;
    } else {
        return std::nullopt;
    }
    std::size_t end = hyphen;
    std::size_t letters = 0;
    while (end < rest.size()) {
        const auto d = base::text::decode_at(rest, end);
        if (d.cp != '\'' && !base::text::is_alphabetic(d.cp)) break;
        if (d.cp != '\'') ++letters;
        end += d.size;
    }
    // Apostrophes pass but do not count, so a single letter after the hyphen is refused.
    if (letters < 2) return std::nullopt;
    std::string word(rest.substr(hyphen, end - hyphen));
    const auto lower = base::text::to_lower(word);
    // A first name is left in the text with its hyphen, since it may be the second half of a
    // double name.
    if (is_first_name(lower)) return std::nullopt;
    if (is_english_word(lower)) {
        const auto first = base::text::decode_at(word, 0);
        bool later_upper = false;
        for (std::size_t i = first.size; i < word.size();) {
            const auto d = base::text::decode_at(word, i);
            later_upper = later_upper || base::text::is_capital_letter(d.cp);
            i += d.size;
        }
        // An ordinary word loses a capital that only its first letter has: «Disease» becomes
        // «disease», while «DNA» keeps its form.
        if (base::text::is_capital_letter(first.cp) && !later_upper) {
            std::string lowered;
            base::text::append_lower(lowered, first.cp);
            word.replace(0, first.size, lowered);
        }
    }
    return std::pair{std::move(word), end};
}

SpellingResult apply_spelling_mode(std::string_view text, HeldTexts& held) {
    const auto spans = find_spelled_words(text);
    if (spans.empty()) return {std::string(text), {}};
    SpellingResult result;
    result.text.reserve(text.size());
    std::size_t copied = 0;
    for (const auto& span : spans) {
        // A hyphenated tail may already have taken in the word where the next span starts, so that
        // start can lie behind `copied`.
        if (span.start > copied) result.text.append(text.substr(copied, span.start - copied));
        result.text.append(hold_text(held, span.word));
        result.text.append(span.suffix);
        std::size_t end = span.end;
        // Only a spelling itself written with hyphens can have words stuck to it. «spell
        // S-M-I-T-H-Disease» ends its span at H, and «-Disease» then follows the name as a
        // separate word.
        const auto own = text.substr(span.start, span.end - span.start);
        if (own.find('-') != std::string_view::npos || own.find("\u2010") != std::string_view::npos ||
            own.find("\u2011") != std::string_view::npos) {
            while (auto next = read_hyphen_spelling(text.substr(end))) {
                result.text.push_back(' ');
                result.text.append(next->first);
                end += next->second;
            }
        }
        copied = std::max(copied, end);
        // Holds the word alone, without the suffix or any hyphenated tail.
        result.spelled_words.push_back(span.word);
    }
    if (copied < text.size()) result.text.append(text.substr(copied));
    return result;
}

// Drops a «spell» that stands between a title and a name with no letters spelled: «Dr. spell
// Johnson» becomes «Dr. Johnson», and «doctor spell Johnson» does too.
std::string apply_spell_before_name(std::string_view text) {
    if (!base::text::contains_ascii_ci(text, "spell")) return std::string(text);
    const auto words = split_word_tokens(text);
    const auto spans = find_spelled_words(text);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t j = 1; j + 1 < words.size(); ++j) {
        const auto& spell = words[j];
        if (spell.lower != "spell" || spell.start < copied) continue;
        const auto& title = words[j - 1];
        const auto& name = words[j + 1];
        if (!kNameTitles.contains(title.lower)) continue;
        const auto before_gap = text.substr(title.end, spell.start - title.end);
        const auto after_gap = text.substr(spell.end, name.start - spell.end);
        if (before_gap.empty() || before_gap.find_first_not_of(". ") != std::string_view::npos) continue;
        if (after_gap.empty() || after_gap.find_first_not_of(" ,:") != std::string_view::npos) continue;
        if (!is_name_shaped_after_title(name.written)) continue;
        // «Victor» or an ordinary word could be meant as something other than a name, so «spell»
        // is kept.
        if (alphabet_letter(name.lower) || is_english_word(name.lower)) continue;
        bool spelled_here = false;
        // Comparing starts is enough: a title stands right before this «spell», so its span cannot
        // have begun earlier at «cap» or «all caps».
        for (const auto& span : spans) spelled_here = spelled_here || span.start == spell.start;
        if (spelled_here) continue;
        if (title.lower == "doctor") {
            out.append(text.substr(copied, title.start - copied));
            out.append("Dr.");
            out.append(before_gap);
        } else {
            out.append(text.substr(copied, spell.start - copied));
        }
        copied = name.start;
    }
    // A name is never the first token, so zero means nothing was changed.
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

// Writes «doctor» as «Dr.» where only spaces or tabs separate it from a spelled span; the span
// itself is left as it is.
std::string apply_doctor_before_spelled(std::string_view text) {
    if (!base::text::contains_ascii_ci(text, "doctor")) return std::string(text);
    const auto spans = find_spelled_words(text);
    std::string out;
    std::size_t position = 0;
    for (const auto& span : spans) {
        if (span.start < position) continue;
        const auto between = text.substr(position, span.start - position);
        std::size_t blanks_start = between.size();
        while (blanks_start > 0 && (between[blanks_start - 1] == ' ' || between[blanks_start - 1] == '\t')) {
            --blanks_start;
        }
        if (blanks_start == between.size()) continue;
        std::size_t word_start = blanks_start;
        while (word_start > 0) {
            // Walking back over whole letters makes the comparison cover the full word, so a
            // longer word ending in «doctor» does not match.
            const auto d = base::text::decode_before(between, word_start);
            if (!base::text::is_alphabetic(d.cp)) break;
            word_start -= d.size;
        }
        const auto word = between.substr(word_start, blanks_start - word_start);
        if (word.size() != 6 || !base::text::equals_ascii_ci(word, "doctor")) continue;
        out.append(between.substr(0, word_start));
        out.append("Dr.");
        out.append(between.substr(blanks_start));
        // Stops at the span's start, so the spelling is copied with the next stretch or with the
        // rest at the end.
        position = span.start;
    }
    out.append(text.substr(position));
    return out;
}

}  // namespace mt::services::cleanup
