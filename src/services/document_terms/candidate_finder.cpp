/*
 * Finds names, case names, acronyms and unusual words in document pages and ranks them as
 * candidate dictionary terms. Each page is split into tokens, sentence by sentence; every sentence
 * is scanned for candidates, which gather in one map keyed by lower-cased term with counts, files
 * and snippets. Lower-case words seen on the way are remembered as well, because they later show
 * whether a capitalised word is just an everyday one. That evidence is complete only after the
 * last page, so weak candidates are dropped in finish, which also scores, sorts and cuts the list.
 */
#include "services/document_terms/candidate_finder.h"

#include "base/text/unicode.h"

#include <algorithm>
#include <array>

namespace mt::services::document_terms {
namespace {

// Measured in bytes on each side of the term; snippet_around widens the cut where it would split a
// character.
constexpr std::size_t kSnippetReach = 60;
constexpr std::size_t kSnippetsPerTerm = 2;
// Counts every token of a run, connectors and "v." included, whereas the next limit counts only
// the capitalised ones.
constexpr std::size_t kMaxRunWords = 7;
constexpr std::size_t kMaxRunCapitalised = 5;

constexpr std::string_view kName = "name";
constexpr std::string_view kCase = "case";
constexpr std::string_view kAcronym = "acronym";
constexpr std::string_view kWord = "word";

// Compared with the lower-cased token, so entries must be lower case. These words may stand inside
// a name but cannot end one or be one alone.
constexpr std::array<std::string_view, 30> kNameStopWords = {
    "january", "february", "march",   "april",    "may",     "june",     "july",    "august",
    "september", "october", "november", "december", "monday", "tuesday", "wednesday", "thursday",
    "friday",  "saturday", "sunday",  "mr",       "mrs",     "ms",       "dr",      "i",
    "dear",    "regards",  "sincerely", "thanks", "page",    "re"};

// Compared with the token as written, so entries must be upper case.
constexpr std::array<std::string_view, 42> kAcronymStopWords = {
    "AM", "PM", "OK", "II", "III", "IV", "VI", "VII", "VIII", "IX", "XI", "XII", "MR", "MRS",
    "MS", "DR", "ST", "NO", "RE", "CC", "FW", "FWD", "TO", "OF", "IN", "ON", "AT", "IS", "IT",
    "BE", "BY", "OR", "AN", "AS", "IF", "SO", "WE", "US", "MY", "THE", "AND", "FOR"};

// Words that may link two capitalised words of a name. They never end one, since record_run moves
// the end of a run only on a capitalised word.
constexpr std::array<std::string_view, 12> kNameConnectors = {
    "of", "de", "la", "le", "du", "da", "di", "and", "van", "von", "der", "den"};

struct LookAlike {
    char letter;
    std::string_view others;
};
// Each row gives a letter and those it may be mistaken for in recognised text. Every pair appears
// in both directions, so keep can look up the letter that was read, whichever way the mistake
// went.
constexpr std::array<LookAlike, 15> kLookAlikes = {{{'a', "o"},
                                                    {'b', "h"},
                                                    {'c', "eo"},
                                                    {'e', "co"},
                                                    {'f', "t"},
                                                    {'g', "pq"},
                                                    {'h', "b"},
                                                    {'i', "lt"},
                                                    {'l', "it"},
                                                    {'o', "ace"},
                                                    {'p', "g"},
                                                    {'q', "g"},
                                                    {'t', "fil"},
                                                    {'u', "v"},
                                                    {'v', "u"}}};

// The character at `pos`, ASCII without a call into the decoder: pages are mostly ASCII.
base::text::DecodedChar char_at(std::string_view text, std::size_t pos) {
    // Plain char may be signed, and a byte from 0x80 up would then compare as negative and pass
    // for ASCII. The caller guarantees that pos lies inside the text.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) return {byte, 1};
    return base::text::decode_at(text, pos);
}
bool alphabetic(char32_t c) {
    return c < 0x80 ? base::text::is_ascii_letter(c) : base::text::is_alphabetic(c);
}
bool lowercase(char32_t c) {
    return c < 0x80 ? base::text::is_ascii_lower(c) : base::text::is_lowercase(c);
}
bool uppercase(char32_t c) {
    return c < 0x80 ? base::text::is_ascii_upper(c) : base::text::is_uppercase(c);
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Sets how much one sighting adds to the score in finish: a case name counts four times as much as
// an unusual word.
std::uint64_t kind_weight(std::string_view kind) {
    if (kind == kCase) return 4;
    if (kind == kAcronym) return 3;
    if (kind == kName) return 2;
    return 1;
}

bool is_ascii_lower_word(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return base::text::is_ascii_lower(static_cast<unsigned char>(c));
    });
}

bool is_sentence_mark(char32_t c) {
    return c == '.' || c == '!' || c == '?' || c == ':' || c == ';' || c == 0x2022;
}

// White space and quotation marks leave a name unbroken: John "Jack" Smith is read as one run,
// while the comma in "John, Smith" ends it.
bool is_quiet_between_words(char32_t c) {
    return base::text::is_white_space(c) || c == '"' || c == '\'' || c == 0x201C || c == 0x201D;
}

// Joins only between two alphanumeric characters: "O'Brien" and "Smith-Jones" are single words,
// but a closing quote or a trailing hyphen stays outside.
bool is_joiner(char32_t c) { return c == '\'' || c == 0x2019 || c == '-'; }

std::size_t letter_count(std::string_view word) {
    std::size_t letters = 0;
    for (std::size_t pos = 0; pos < word.size();) {
        const auto ch = char_at(word, pos);
        pos += ch.size;
        if (alphabetic(ch.cp)) ++letters;
    }
    return letters;
}

// A digit among letters, as recognition misreads them ("Sm1th").
bool is_recognition_noise(std::string_view word) {
    const bool digit = std::any_of(word.begin(), word.end(), [](char c) {
        return base::text::is_ascii_digit(static_cast<unsigned char>(c));
    });
    return digit && letter_count(word) >= 2;
}

// Byte ranges of the lines that hold at least two letters and no lower-case letter.
std::vector<std::pair<std::size_t, std::size_t>> capitals_lines(std::string_view page) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t start = 0;
    while (start < page.size()) {
        const auto feed = page.find('\n', start);
        // The line feed belongs to its line, so the ranges ascend without overlap. tokenize relies
        // on that order to walk them with a single index.
        const std::size_t end = feed == std::string_view::npos ? page.size() : feed + 1;
        std::size_t letters = 0;
        bool lower = false;
        for (std::size_t pos = start; pos < end && !lower;) {
            const auto ch = char_at(page, pos);
            if (alphabetic(ch.cp)) {
                ++letters;
                lower = lowercase(ch.cp);
            }
            pos += ch.size;
        }
        if (letters >= 2 && !lower) ranges.emplace_back(start, end);
        start = end;
    }
    return ranges;
}

}  // namespace

// The text is a view into the page, so a token must not outlive it. start and end are byte offsets
// of that text, without a possessive ending or the dot of "v.". punct_after means that punctuation
// follows which a name may not cross.
struct CandidateFinder::Token {
    std::string_view text;
    std::size_t start = 0;
    std::size_t end = 0;
    bool sentence_start = false;
    bool line_start = false;
    bool in_caps_line = false;
    bool v_marker = false;
    bool punct_after = false;
    TokenClass kind = TokenClass::Other;
    std::string lower;
};

namespace {

using Token = CandidateFinder::Token;

// The character after a line feed decides whether a new sentence begins there.
bool starts_paragraph_or_item(std::string_view page, std::size_t after_feed) {
    // A line feed at the very end of the page is fine here: substr at page.size() gives an empty
    // view, which matches neither form.
    if (page.substr(after_feed, 1) == "\n" || page.substr(after_feed, 2) == "\r\n") return true;
    std::size_t pos = after_feed;
    while (pos < page.size() && (page[pos] == ' ' || page[pos] == '\t')) ++pos;
    if (pos >= page.size()) return false;
    const char32_t next = char_at(page, pos).cp;
    return next == '-' || next == '*' || next == 0x2022 || next == '#';
}

// Splits the page into words and hands them to `on_sentence` a sentence at a time, in `tokens`:
// a name never runs past the start of a sentence, so the words before one are complete.
// Answers the number of words.
template <class OnSentence>
std::uint64_t tokenize(std::string_view page, std::vector<Token>& tokens, OnSentence&& on_sentence) {
    const auto caps = capitals_lines(page);
    std::size_t caps_index = 0;
    std::uint64_t words = 0;
    tokens.clear();
    bool sentence = true;
    bool line = true;
    bool searching = false;
    // The dot of a "v." marker is part of it, and later punctuation must not cut the case name
    // there either. The list is empty only before the first word.
    const auto mark_previous = [&tokens] {
        if (!tokens.empty() && !tokens.back().v_marker) tokens.back().punct_after = true;
    };
    std::size_t pos = 0;
    while (pos < page.size()) {
        // Runs once per gap between words. Line feeds and sentence marks found in the gap then
        // raise the two flags for the next word.
        if (!searching) {
            line = sentence;
            searching = true;
        }
        const auto ch = char_at(page, pos);
        if (!base::text::is_alphanumeric(ch.cp)) {
            pos += ch.size;
            if (ch.cp == '\n') {
                line = true;
                if (starts_paragraph_or_item(page, pos)) sentence = true;
            } else if (is_sentence_mark(ch.cp)) {
                // Any full stop counts, so "Dr. Smith" becomes two sentences, "Dr" and "Smith".
                // The previous sentence is not handed over yet, because its last word can still be
                // marked.
                sentence = true;
                mark_previous();
            } else if (!is_quiet_between_words(ch.cp)) {
                mark_previous();
            }
            continue;
        }
        const std::size_t start = pos;
        pos += ch.size;
        while (pos < page.size()) {
            const auto next = char_at(page, pos);
            if (base::text::is_alphanumeric(next.cp)) {
                pos += next.size;
            } else if (is_joiner(next.cp) && pos + next.size < page.size() &&
                       base::text::is_alphanumeric(char_at(page, pos + next.size).cp)) {
                pos += next.size;
            } else {
                break;
            }
        }
        std::string_view word = page.substr(start, pos - start);
        // "Smith's" and "Smith" must count as one term. Only the view shrinks; pos already stands
        // behind the ending, so the "s" is not read as a word of its own. The curly apostrophe
        // takes three bytes, hence four with the "s".
        if (word.size() >= 2 && word.ends_with("'s")) word.remove_suffix(2);
        if (word.size() >= 4 && word.ends_with("\u2019s")) word.remove_suffix(4);
        Token token;
        token.text = word;
        token.start = start;
        token.end = start + word.size();
        token.lower = base::text::to_lower(word);
        // Stepping over the dot keeps it from starting a new sentence, so "Smith v. Jones" stays
        // in one piece. Without the dot, "v" is an ordinary lower-case word and ends the run.
        if ((token.lower == "v" || token.lower == "vs") && pos < page.size() && page[pos] == '.') {
            token.v_marker = true;
            ++pos;
        }
        while (caps_index < caps.size() && caps[caps_index].second <= start) ++caps_index;
        // Words come in page order, so ranges that end before this word are passed for good, and
        // the current one holds the word if it starts no later.
        token.in_caps_line = caps_index < caps.size() && caps[caps_index].first <= start;
        token.sentence_start = sentence;
        token.line_start = line;
        token.kind = classify_token(word);
        // The new word belongs to the next sentence, so the finished one is handed over before it
        // is added.
        if (sentence && !tokens.empty()) {
            on_sentence(tokens);
            tokens.clear();
        }
        tokens.push_back(std::move(token));
        ++words;
        sentence = false;
        searching = false;
    }
    if (!tokens.empty()) on_sentence(tokens);
    return words;
}

std::string snippet_around(std::string_view page, std::size_t span_start, std::size_t span_end) {
    // The comparison keeps the unsigned subtraction from wrapping near the start of the page. For
    // a term at bytes 100 to 110 of a 500-byte page the cut is 40 to 170. Both ends then move
    // outwards off UTF-8 continuation bytes (10xxxxxx), so no character is split.
    std::size_t from = span_start > kSnippetReach ? span_start - kSnippetReach : 0;
    while (from > 0 && (static_cast<unsigned char>(page[from]) & 0xC0) == 0x80) --from;
    std::size_t to = std::min(page.size(), span_end + kSnippetReach);
    while (to < page.size() && (static_cast<unsigned char>(page[to]) & 0xC0) == 0x80) ++to;
    std::string out;
    if (from > 0) out = "...";
    bool first = true;
    // Joining the pieces with single blanks turns line breaks and indentation into a one-line
    // snippet.
    for (const auto piece : base::text::split_white_space(page.substr(from, to - from))) {
        if (!first) out.push_back(' ');
        out.append(piece);
        first = false;
    }
    if (to < page.size()) out.append("...");
    return out;
}

}  // namespace

// Decides by the first character and the case of the letters; digits and hyphens are not letters.
// "Smith" and "McDonald" are Capitalised, "COVID-19" is AllCaps, "smith" is Lower, and "iPhone"
// and "3D" are Other.
TokenClass classify_token(std::string_view text) {
    if (text.empty()) return TokenClass::Other;
    const char32_t first = char_at(text, 0).cp;
    std::size_t letters = 0;
    bool any_lower = false;
    bool any_upper = false;
    bool all_upper = true;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto ch = char_at(text, pos);
        pos += ch.size;
        if (lowercase(ch.cp)) any_lower = true;
        if (uppercase(ch.cp)) any_upper = true;
        if (alphabetic(ch.cp)) {
            ++letters;
            if (!uppercase(ch.cp)) all_upper = false;
        }
    }
    if (uppercase(first)) {
        if (any_lower) return TokenClass::Capitalised;
        if (letters > 1 && all_upper) return TokenClass::AllCaps;
        // A lone capital counts as a name word, so an initial can take part in a name; "B12" lands
        // here too.
        if (letters == 1) return TokenClass::Capitalised;
        return TokenClass::Other;
    }
    if (lowercase(first)) return any_upper ? TokenClass::Other : TokenClass::Lower;
    return TokenClass::Other;
}

CandidateFinder::CandidateFinder(EnglishWordTest is_english_word)
    : is_english_word_(std::move(is_english_word)) {}

// Words with a hyphen, apostrophe, digit or accented letter are never common. One or two plain
// letters are common without asking the word test, which is only ever given lower-case ASCII
// words.
bool CandidateFinder::is_common_word(std::string_view text) const {
    const std::string lower = base::text::to_lower(text);
    if (!is_ascii_lower_word(lower)) return false;
    return lower.size() < 3 || is_english_word_(lower);
}

std::uint64_t CandidateFinder::add_page(std::string_view page, bool ocr) {
    std::vector<Token> sentence;
    // The token list is a buffer reused for each sentence, so add_sentence must take what it needs
    // before it returns.
    return tokenize(page, sentence, [&](const std::vector<Token>& tokens) { add_sentence(tokens, page, ocr); });
}

void CandidateFinder::add_sentence(const std::vector<Token>& tokens, std::string_view page, bool ocr) {
    for (const auto& token : tokens) {
        if (token.kind == TokenClass::Lower) lowercase_seen_.insert(token.lower);
    }
    std::size_t i = 0;
    while (i < tokens.size()) {
        const Token& token = tokens[i];
        // In a line of capitals every word looks like an acronym, so case says nothing there and
        // the word is passed over.
        if (token.in_caps_line || token.v_marker) {
            ++i;
            continue;
        }
        switch (token.kind) {
            // record_run answers an index of at least i + 1, so this continue skips the increment
            // below without stalling the loop.
            case TokenClass::Capitalised: i = record_run(tokens, i, page, ocr); continue;
            case TokenClass::AllCaps: {
                const std::size_t chars = base::text::char_count(token.text);
                if (chars >= 2 && chars <= 10 && letter_count(token.text) >= 2 &&
                    !listed(kAcronymStopWords, token.text)) {
                    record_candidate(std::string(token.text), kAcronym, page, token.start,
                                     token.end, ocr);
                }
                break;
            }
            case TokenClass::Lower:
                // Short words and words with anything but a to z are left out; the rest count only
                // if the English word test does not know them.
                if (token.text.size() >= 5 && is_ascii_lower_word(token.text) &&
                    !is_english_word_(token.text)) {
                    record_candidate(std::string(token.text), kWord, page, token.start, token.end,
                                     ocr);
                }
                break;
            case TokenClass::Other: break;
        }
        ++i;
    }
}

// Records the name or case name that starts at word i; answers where the pass goes on.
std::size_t CandidateFinder::record_run(const std::vector<Token>& tokens, std::size_t i,
                                        std::string_view page, bool ocr) {
    // r is the last capitalised word of the run and j the word being looked at. In "Bank of
    // England and the", r stops at "England" while j goes on to "the", so the trailing "and" is
    // left out of the name.
    std::size_t r = i;
    std::size_t j = i + 1;
    for (; j < tokens.size(); ++j) {
        const Token& before = tokens[j - 1];
        const Token& word = tokens[j];
        if ((before.punct_after && !before.v_marker) || word.in_caps_line || word.sentence_start) break;
        if (word.kind == TokenClass::Capitalised && !word.v_marker) {
            r = j;
        } else if (word.v_marker) {
            continue;
        } else if (!listed(kNameConnectors, word.lower)) {
            break;
        }
    }
    const std::size_t scan_end = j;
    // Steps back to the nearest capitalised word before the given one, falling back to i. Used to
    // trim stop words from the end: "Smith Monday" becomes "Smith".
    const auto previous_capitalised = [&](std::size_t from) {
        for (std::size_t k = from; k > i + 1; --k) {
            if (tokens[k - 1].kind == TokenClass::Capitalised && !tokens[k - 1].v_marker) return k - 1;
        }
        return i;
    };
    while (r > i && listed(kNameStopWords, tokens[r].lower)) r = previous_capitalised(r);
    std::size_t start = i;
    const Token& first = tokens[i];
    // At the start of a sentence or line the capital may be due to position alone. A common first
    // word is therefore dropped and the name starts at the next capitalised word: "The John Smith"
    // gives "John Smith". Mid-sentence the first word stays.
    if ((first.sentence_start || first.line_start) &&
        (is_common_word(first.text) || listed(kNameStopWords, first.lower))) {
        start = r + 1;
        for (std::size_t k = i + 1; k <= r; ++k) {
            if (tokens[k].kind == TokenClass::Capitalised && !tokens[k].v_marker) {
                start = k;
                break;
            }
        }
        // Nothing capitalised follows the dropped word, so there is no name to record.
        if (start > r) return std::max(i + 1, scan_end);
    }
    std::size_t capitalised = 0;
    bool has_v = false;
    bool noisy = false;
    for (std::size_t k = start; k <= r; ++k) {
        const Token& word = tokens[k];
        if (word.v_marker) has_v = true;
        else if (word.kind == TokenClass::Capitalised) ++capitalised;
        // On other pages a digit among letters is taken as written; on a recognised page one such
        // word discards the whole run.
        if (ocr) {
            if (is_recognition_noise(word.text)) noisy = true;
        }
    }
    const std::size_t next = std::max(i + 1, scan_end);
    // A run over either limit is discarded, not shortened: six capitalised words in a row give no
    // candidate at all. The pass still goes on behind them.
    if (r - start + 1 > kMaxRunWords || capitalised > kMaxRunCapitalised || noisy) return next;
    if (start == r) {
        // Trimming stops at the first word, so a mid-sentence "Monday" standing alone gets this
        // far and is turned away here.
        if (!listed(kNameStopWords, tokens[r].lower)) {
            record_candidate(std::string(tokens[r].text), kName, page, tokens[r].start,
                             tokens[r].end, ocr);
        }
        return next;
    }
    // Built from the tokens, not copied from the page, so a name broken across lines gets single
    // blanks. The dot of "v." is put back because the token text lacks it.
    std::string term;
    for (std::size_t k = start; k <= r; ++k) {
        if (k > start) term.push_back(' ');
        term.append(tokens[k].text);
        if (tokens[k].v_marker) term.push_back('.');
    }
    record_candidate(std::move(term), has_v ? kCase : kName, page, tokens[start].start,
                     tokens[r].end, ocr);
    return next;
}

void CandidateFinder::record_candidate(std::string term, std::string_view kind,
                                       std::string_view page, std::size_t span_start,
                                       std::size_t span_end, bool ocr) {
    // The key ignores case, so "Heparin" and "heparin" share one entry. The spelling and kind of
    // the first sighting stay; later ones only add to the figures.
    auto [found, created] = candidates_.try_emplace(base::text::to_lower(term));
    Entry& entry = found->second;
    if (created) {
        entry.term = std::move(term);
        entry.kind = kind;
    }
    ++entry.count;
    if (!ocr) ++entry.plain_count;
    // Only the latest file is remembered, so the pages of one file must be added together to count
    // it once. Testing files for 0 first makes the initial value of last_file irrelevant.
    const bool new_file = entry.files == 0 || entry.last_file != file_ordinal_;
    if (new_file) {
        ++entry.files;
        entry.last_file = file_ordinal_;
    }
    // At most one snippet comes from each file: three sightings in one file and one in the next
    // give a count of 4 and two snippets.
    if (entry.snippets.size() < kSnippetsPerTerm && (new_file || entry.snippets.empty())) {
        entry.snippets.push_back(snippet_around(page, span_start, span_end));
    }
}

// Judges an entry by everything seen in all pages, so it must not run before the last page is in.
// Case names are always kept.
bool CandidateFinder::keep(const Entry& entry, std::string_view key) const {
    const auto everyday_and_seen = [this](std::string_view word) {
        return is_common_word(word) && lowercase_seen_.contains(base::text::to_lower(word));
    };
    if (entry.kind == kName) {
        const auto words = base::text::split_white_space(entry.term);
        if (words.size() == 1) {
            // A name of one common word is dropped if the documents also use it in lower case;
            // otherwise it must occur at least twice.
            if (!is_common_word(words[0])) return true;
            if (lowercase_seen_.contains(std::string(key))) return false;
            return entry.count > 1;
        }
        // One capitalised word that is not an everyday word seen in lower case is enough to keep a
        // longer name. Without one, as with "Annual Report" where both words also occur in lower
        // case, the name must recur.
        const bool distinctive = std::any_of(words.begin(), words.end(), [&](std::string_view word) {
            return classify_token(word) == TokenClass::Capitalised && !everyday_and_seen(word);
        });
        return distinctive || entry.count > 1;
    }
    // "WHO" is doubtful once "who" has been seen as a common word, so a single sighting is not
    // enough.
    if (entry.kind == kAcronym && everyday_and_seen(entry.term)) return entry.count > 1;
    // An unknown word read once, and only by recognition, may be a misread English word. Each
    // letter is swapped in turn for its look-alikes: "tbere" becomes "there" when "b" is replaced
    // by "h", and is dropped if the word test knows that.
    if (entry.kind == kWord && entry.plain_count == 0 && entry.count == 1) {
        std::string variant(key);
        for (std::size_t pos = 0; pos < variant.size(); ++pos) {
            const char letter = variant[pos];
            for (const auto& row : kLookAlikes) {
                if (row.letter != letter) continue;
                for (const char other : row.others) {
                    variant[pos] = other;
                    if (is_english_word_(variant)) return false;
                }
                // Put back before moving on, so each variant differs from the key in one letter
                // only.
                variant[pos] = letter;
            }
        }
    }
    return true;
}

// Empties the entries by moving their contents out, hence callable only on an rvalue. always_on
// and in_sets are looked up with the lower-cased key, so their terms must be lower-cased the same
// way.
std::vector<DocTermCandidate> CandidateFinder::finish(const AlwaysOnTerms& always_on,
                                                      const TermSets& in_sets) && {
    struct Scored {
        std::uint64_t score;
        DocTermCandidate candidate;
    };
    std::vector<Scored> scored;
    for (auto& [key, entry] : candidates_) {
        if (!keep(entry, key)) continue;
        DocTermCandidate candidate;
        candidate.term = std::move(entry.term);
        candidate.kind = std::string(entry.kind);
        candidate.count = entry.count;
        candidate.files = entry.files;
        candidate.snippets = std::move(entry.snippets);
        candidate.always_on = always_on.contains(key);
        if (const auto sets = in_sets.find(key); sets != in_sets.end()) candidate.in_sets = sets->second;
        candidate.ocr = entry.plain_count == 0;
        // An acronym seen 5 times in 2 files scores 3 * 5 + 2 = 17. Braces evaluate from left to
        // right, so the score is read before the candidate is moved away.
        scored.push_back({kind_weight(candidate.kind) * candidate.count + candidate.files,
                          std::move(candidate)});
    }
    // Equal scores fall back to the term, so the order, and with it what the limit below cuts off,
    // does not depend on how the map is walked.
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.candidate.term < b.candidate.term;
    });
    if (scored.size() > kCandidateLimit) scored.resize(kCandidateLimit);
    std::vector<DocTermCandidate> out;
    out.reserve(scored.size());
    for (auto& item : scored) out.push_back(std::move(item.candidate));
    return out;
}

}  // namespace mt::services::document_terms
