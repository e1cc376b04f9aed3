/*
 * Replaces whole words, blanks brace fields and compares pairs of words by edit distance or by
 * capitals alone. The one piece of state is a constant table of lower-case words; the name tests
 * read it, and the capitals test goes through them to turn down words that may be names. Text
 * positions are byte offsets, while the edit distance counts code points.
 */
#include "services/text/word_tests.h"

#include <algorithm>
#include <vector>

#include "base/text/unicode.h"
#include "services/text/word_lists.h"
#include "services/text/word_set.h"

namespace mt::services::text {
namespace {

// Filled while the program's globals are set up, so an initializer in another file must not rely
// on the tests that read it.
const FixedWordSet kNameLikeWords{
    "january", "february", "march",     "april",    "may",      "june",     "july",
    "august",  "september", "october",  "november", "december", "monday",   "tuesday",
    "wednesday", "thursday", "friday",  "saturday", "sunday",   "mark",     "bill",
    "will",    "rose",     "grace",     "hope",     "faith",    "joy",      "frank",
    "grant",   "hunter",   "chase",     "dawn",     "ivy",      "lily",     "daisy",
    "jack",    "john",     "young",     "king",     "brown",    "white",    "green",
    "black",   "gray",     "grey",      "hill",     "wood",     "stone",    "rich",
    "long",    "little",   "baker",     "cook",     "miller",   "smith",    "carter",
    "turner",  "walker",   "hall",      "lee",      "rice",     "price",    "page",
    "bell",    "ward",     "fox",       "wolf",     "lamb",     "bush",     "moore",
    "lane",    "dean",     "pierce",    "rob",      "ray",      "guy",      "sue",
    "pat",     "don",      "art",       "gene",     "bob",      "penny",    "sandy",
    "robin",   "jay",      "drew",      "wade",     "max",      "nick",     "victor",
    "earl",    "duke",     "prince",    "noble",    "sterling", "bishop",   "porter",
    "fisher",  "mason",    "weaver",    "taylor",   "potter",   "hunt",     "wells",
    "banks",   "rivers",   "woods",     "christian", "english", "french",   "german",
    "spanish", "american", "canadian",  "god",
};

}  // namespace

std::string replace_whole_words(std::string_view text, std::string_view from, std::string_view to,
                                bool case_sensitive) {
    // An empty `from` would be found between two spaces with length 0, and the loop would never
    // move on.
    if (from.empty()) return std::string(text);
    enum class Mode { Exact, Ascii, Unicode };
    // The ASCII mode needs both strings to be ASCII, because a non-ASCII character can lower to an
    // ASCII one: the Kelvin sign becomes "k".
    const Mode mode = case_sensitive                                               ? Mode::Exact
                      : (base::text::is_ascii(text) && base::text::is_ascii(from)) ? Mode::Ascii
                                                                                   : Mode::Unicode;
    std::string lower_from;
    if (mode == Mode::Ascii) lower_from = base::text::ascii_lower(from);
    if (mode == Mode::Unicode) lower_from = base::text::lower_each_char(from, true);

    std::string out;
    std::size_t copied = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t match_len = 0;
        if (mode == Mode::Unicode) {
            // The match length is measured in the text, not taken from `from`, since lower-casing
            // can change a character's size in bytes: U+0130 has 2 bytes and its full lower-case
            // form has 3.
            match_len = base::text::lowered_match_length(text, pos, lower_from, true);
            if (match_len == 0) {
                pos += base::text::decode_at(text, pos).size;
                continue;
            }
        } else {
            const auto found = mode == Mode::Exact
                                   ? text.find(from, pos)
                                   : base::text::find_ascii_ci(text, lower_from, pos);
            if (found == std::string_view::npos) break;
            pos = found;
            match_len = from.size();
        }
        if (!base::text::alphanumeric_before(text, pos) &&
            !base::text::alphanumeric_at(text, pos + match_len)) {
            out.append(text.substr(copied, pos - copied));
            out.append(to);
            // The search goes on in the source behind the match, so inserted text is not searched
            // again: replacing "a" by "a a" ends after one replacement.
            pos += match_len;
            copied = pos;
        } else {
            // Steps one character, not the whole match, because a valid match may overlap the
            // rejected one: for "a-a" in "xa-a-a" the match at 1 follows a letter, but the one at
            // 3 counts.
            pos += base::text::decode_at(text, pos).size;
        }
    }
    out.append(text.substr(copied));
    return out;
}

std::string blank_template_fields(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Going byte by byte works in UTF-8, where no byte of a multi-byte character equals "{".
        if (text[i] != '{') {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t j = i + 1;
        while (
            j < text.size() &&
            (base::text::is_ascii_alnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) {
            ++j;
        }
        if (j > i + 1 && j < text.size() && text[j] == '}') {
            out.append("___");
            i = j + 1;
        } else {
            // Only the brace is copied and the scan resumes right behind it, so an inner field is
            // still found: "{{name}}" becomes "{___}".
            out.push_back('{');
            ++i;
        }
    }
    return out;
}

bool is_close_spelling(std::string_view a, std::string_view b) {
    if (a.size() < 4) return false;
    const auto la = base::text::to_lower(a);
    const auto lb = base::text::to_lower(b);
    if (la.size() < 4 || lb.size() < 4) return true;
    auto chars = [](std::string_view s) {
        std::vector<char32_t> out;
        for (std::size_t i = 0; i < s.size();) {
            auto d = base::text::decode_at(s, i);
            out.push_back(d.cp);
            i += d.size;
        }
        return out;
    };
    const auto ca = chars(la);
    const auto cb = chars(lb);
    // One row of the distance table is enough: until it is overwritten, row[j] holds the value
    // from the row above, and `diagonal` keeps the one above and to the left.
    std::vector<std::size_t> row(cb.size() + 1);
    for (std::size_t j = 0; j <= cb.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= ca.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= cb.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (ca[i - 1] == cb[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    const std::size_t longest = std::max(ca.size(), cb.size());
    // The division rounds down, so 9 edits over 22 characters (900 / 22 = 40) pass, while 3 over 7
    // (42) fail. `longest` cannot be 0, as both lowered words have at least 4 bytes here.
    return row[cb.size()] * 100 / longest <= 40;
}

bool is_caps_only_fix(std::string_view from, std::string_view to) {
    if (from.size() < 2 || from.size() != to.size()) return false;
    if (!base::text::is_ascii(from) || !base::text::is_ascii(to)) return false;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (!base::text::is_ascii_upper(static_cast<unsigned char>(from[i]))) return false;
        if (!base::text::is_ascii_lower(static_cast<unsigned char>(to[i]))) return false;
        if (base::text::ascii_lower_char(from[i]) != to[i]) return false;
    }
    // The loop has shown `to` to be all lower case, the form the exact lookups need. "MARK" to
    // "mark" gets this far and is refused because "mark" is in the table above.
    return !is_name_or_calendar_word(to);
}

bool is_name_like_word_entry(std::string_view lower_word) {
    return kNameLikeWords.contains(lower_word);
}

bool is_name_or_calendar_word(std::string_view word) {
    // The first-name list is asked first, so even a month's name loads that list, after which a
    // test can no longer replace it.
    return is_first_name(word) || kNameLikeWords.contains(word);
}

std::string_view trim_text(std::string_view text) { return base::text::trim_to_alphanumeric(text); }

}  // namespace mt::services::text
