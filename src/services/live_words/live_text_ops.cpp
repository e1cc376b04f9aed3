/*
 * Joins recognised phrases to the text before them and compares the words of two recognisers. For
 * the live text, words that the phrase repeats from the end of the base are dropped first; the
 * remainder is then attached as a spoken mark or as plain words. Separate helpers find the words
 * two successive results agree on, judge whether a phrase was lost, and map positions between two
 * sample counts.
 */
#include "services/live_words/live_text_ops.h"

#include "services/audio/preview_text.h"
#include "services/cleanup/spoken_punctuation.h"
#include "base/text/unicode.h"
#include "services/text/word_tests.h"

#include <algorithm>
#include <array>

namespace mt::services::live_words {
namespace {

constexpr std::array<std::string_view, 10> kSpokenMarkWords = {
    "comma", "period", "full stop", "question mark", "exclamation point", "exclamation mark",
    "semicolon", "semi colon", "colon", "dot"};
constexpr std::array<std::string_view, 8> kSpokenMarkPairs = {
    "comma", "period", "full stop", "question mark", "exclamation point", "exclamation mark",
    "semicolon", "semi colon"};
// `comparison_words` leaves these out just as it does pieces with digits, so "twenty" in one text
// and "20" in the other do not count as a difference.
constexpr std::array<std::string_view, 31> kNumberWords = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
    "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
    "nineteen", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety",
    "hundred", "thousand", "point"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_mark_of(std::string_view marks, char c) { return marks.find(c) != std::string_view::npos; }

// Cuts trailing characters among `marks` (ASCII only).
void cut_trailing(std::string& text, std::string_view marks) {
    while (!text.empty() && is_mark_of(marks, text.back())) text.pop_back();
}

void cut_trailing_white_space(std::string& text) {
    text.resize(base::text::trim_white_space_end(text).size());
}

// `text` with its first character upper-cased.
std::string capitalised(std::string_view text) {
    if (text.empty()) return {};
    const auto first = base::text::decode_at(text, 0);
    std::string out;
    base::text::append_upper(out, first.cp);
    out.append(text.substr(first.size));
    return out;
}

std::string word_compare_key(std::string_view word) {
    return base::text::to_lower(text::trim_text(word));
}

// Appends the mark and the rest after it, as a leading spoken punctuation word joins text.
void append_mark_and_rest(std::string& out, const audio::SpokenPunctuation& spoken,
                          std::string_view rest) {
    // No space goes before the mark, and one follows if there is more text. "hello" with a
    // sentence-ending "." and the rest "how are you" gives "hello. How are you".
    out.append(spoken.mark);
    if (rest.empty()) return;
    out.push_back(' ');
    out.append(spoken.ends_sentence ? capitalised(rest) : std::string(rest));
}

}  // namespace

std::vector<std::string> text_words(std::string_view text) {
    std::vector<std::string> words;
    for (auto word : base::text::split_white_space(text)) words.emplace_back(word);
    return words;
}

std::string join_words(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string out;
    // The range is half open; a `to` past the end is cut to the list size, and a `from` at or past
    // it gives an empty string.
    for (std::size_t i = from; i < std::min(to, words.size()); ++i) {
        if (!out.empty()) out.push_back(' ');
        out.append(words[i]);
    }
    return out;
}

std::string strip_trailing_marks(std::string_view text, std::string_view reference) {
    const auto words = base::text::split_white_space(reference);
    // The reference tells whether the final marks were dictated. "Send it." loses its full stop
    // against "send it" but keeps it against "send it period".
    if (!words.empty()) {
        const std::string last = audio::word_key(words.back());
        if (listed(kSpokenMarkWords, last)) return std::string(text);
        // Two-word names need both words, since "stop" or "mark" alone is ordinary speech: "full
        // stop" keeps the marks, "bus stop" does not.
        if (words.size() >= 2) {
            const std::string pair = audio::word_key(words[words.size() - 2]) + " " + last;
            if (listed(kSpokenMarkPairs, pair)) return std::string(text);
        }
    }
    std::string out(text);
    cut_trailing(out, "!,.;?");
    return out;
}

std::string drop_repeated_words(std::string_view previous, std::string_view phrase) {
    const auto p = base::text::split_white_space(previous);
    const auto q = base::text::split_white_space(phrase);
    // The longest overlap is tried first, up to four words. After "we went to the", the phrase "to
    // the shop" fails with three words, matches with two and leaves "shop". If either side is
    // empty, `k` starts at 0 and the loop is skipped.
    for (std::size_t k = std::min({p.size(), q.size(), std::size_t(4)}); k >= 1; --k) {
        bool same = true;
        for (std::size_t i = 0; i < k && same; ++i) {
            const std::string key = word_compare_key(p[p.size() - k + i]);
            // An empty key does not match, so two words that trim to nothing are not taken for a
            // repeat.
            same = !key.empty() && key == word_compare_key(q[i]);
        }
        if (!same) continue;
        std::string out;
        for (std::size_t i = k; i < q.size(); ++i) {
            if (!out.empty()) out.push_back(' ');
            out.append(q[i]);
        }
        return out;
    }
    return std::string(base::text::trim_white_space(phrase));
}

std::string append_phrase(std::string_view text, std::string_view phrase) {
    std::string a(base::text::trim_white_space(text));
    const std::string_view b = base::text::trim_white_space(phrase);
    // With no text before it, the phrase is returned as it stands, even if it begins with a
    // punctuation word.
    if (a.empty()) return std::string(b);
    if (const auto spoken = audio::spoken_punctuation_preview(b)) {
        // The spoken mark replaces the marks already there, so "hello," followed by a spoken "."
        // becomes "hello." and not "hello,.".
        cut_trailing(a, "!,.:;?");
        append_mark_and_rest(a, *spoken, spoken->rest);
        return a;
    }
    if (b.empty()) return a;
    a.push_back(' ');
    a.append(b);
    return a;
}

takes::LiveTextMessage compose_live_text(std::string_view base, std::string_view phrase) {
    takes::LiveTextMessage message;
    // Counted on the base as given, before trailing white space or marks are cut from it below.
    message.settled = base::text::char_count(base);
    const std::string d = drop_repeated_words(base, phrase);
    // A spoken mark needs text on the same line to attach to. After an empty base or a line break
    // the phrase takes the ordinary path further down.
    const bool base_open = !base::text::trim_white_space(base).empty() && !base.ends_with('\n');
    if (const auto spoken = base_open ? audio::spoken_punctuation_preview(d) : std::nullopt) {
        std::string out(base);
        // White space has to go first, or it would hide the marks: "hello, " becomes "hello," and
        // then "hello".
        cut_trailing_white_space(out);
        cut_trailing(out, "!,.:;?");
        const std::string r(
            base::text::trim_white_space(cleanup::convert_spoken_punctuation(spoken->rest)));
        append_mark_and_rest(out, *spoken, r);
        message.text = std::move(out);
        return message;
    }
    const std::string r(base::text::trim_white_space(cleanup::convert_spoken_punctuation(d)));
    // A phrase that only repeated the base adds nothing, and the base keeps its trailing spaces.
    if (r.empty()) {
        message.text = std::string(base);
        return message;
    }
    std::string out(base);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    // Exactly one space joins the two, however many blanks the base ended in; after a line break
    // none is added.
    if (!out.empty() && !out.ends_with('\n')) out.push_back(' ');
    out.append(r);
    message.text = std::move(out);
    return message;
}

std::vector<std::string> agreed_word_prefix(const std::vector<std::string>& previous_words,
                                            const std::vector<std::string>& new_words) {
    if (new_words.empty()) return {};
    std::size_t agreed = 0;
    while (agreed < previous_words.size() && agreed < new_words.size() &&
           word_compare_key(previous_words[agreed]) == word_compare_key(new_words[agreed])) {
        ++agreed;
    }
    // The last new word is held back even when both lists agree, as later audio may still change
    // it: "we went to" twice gives "we went", and a single word gives nothing. The subtraction
    // relies on the empty check at the top.
    agreed = std::min(agreed, new_words.size() - 1);
    return {new_words.begin(), new_words.begin() + std::ptrdiff_t(agreed)};
}

// Splits at hyphens, keeps letters and apostrophes in lower case, and drops number words and
// pieces with a digit whole: "Twenty-two well-known items, A4" gives "well", "known" and "items".
std::vector<std::string> comparison_words(std::string_view text) {
    std::vector<std::string> words;
    for (auto word : base::text::split_white_space(text)) {
        std::size_t start = 0;
        // Without a further hyphen `dash` is the word's size, so `start` ends one past it and
        // stops the loop. A trailing hyphen gives one empty piece, which is dropped.
        while (start <= word.size()) {
            const std::size_t dash = std::min(word.find('-', start), word.size());
            const std::string_view piece = word.substr(start, dash - start);
            start = dash + 1;
            std::string kept;
            bool digit = false;
            for (std::size_t i = 0; i < piece.size();) {
                const auto d = base::text::decode_at(piece, i);
                if (base::text::is_alphanumeric(d.cp) || d.cp == '\'') {
                    digit = digit || base::text::is_numeric(d.cp);
                    base::text::append_lower(kept, d.cp);
                }
                i += d.size;
            }
            if (!kept.empty() && !digit && !listed(kNumberWords, kept)) words.push_back(std::move(kept));
        }
    }
    return words;
}

bool main_engine_lost_phrase(std::string_view phrase, std::string_view streamed,
                             std::string_view committed_text) {
    // One streamed word is too little evidence, even against an empty phrase; from two words on,
    // an empty phrase counts as lost.
    if (base::text::split_white_space(streamed).size() < 2) return false;
    if (base::text::trim_white_space(phrase).empty()) return true;
    const auto m = comparison_words(phrase);
    const auto s = comparison_words(streamed);
    if (m.empty() || s.empty()) return false;
    auto c = comparison_words(committed_text);
    // Only the latest 40 words are searched, since in a long text common words would be found by
    // chance.
    if (c.size() > 40) c.erase(c.begin(), c.end() - 40);
    // How many words of M occur in a list.
    auto found_in = [&m](const std::vector<std::string>& list) {
        return std::size_t(std::count_if(m.begin(), m.end(), [&](const std::string& word) {
            return std::find(list.begin(), list.end(), word) != list.end();
        }));
    };
    const std::size_t found = found_in(s);
    // Half of the phrase's words in the streamed text is agreement enough: 2 of 4 ends here, 1 of
    // 4 goes on.
    if (2 * found >= m.size()) return false;
    const bool streamed_much_longer = s.size() >= 6 && 2 * m.size() < s.size();
    // The second case catches a phrase that mostly repeats committed text: 4 words of 5 are enough
    // (20 >= 20), 3 of 4 are not (15 < 16).
    return streamed_much_longer || 5 * found_in(c) >= 4 * m.size();
}

std::uint64_t capture_position(std::uint64_t n, std::uint64_t prepared, std::uint64_t captured) {
    if (prepared == 0) return 0;
    if (n >= prepared) return captured;
    // Scales in proportion and rounds down: position 100 of 160 prepared samples, with 480
    // captured, gives 300. The product is formed in 128 bits because it can exceed 64 before the
    // division.
    return std::uint64_t((unsigned __int128)captured * n / prepared);
}

}  // namespace mt::services::live_words
