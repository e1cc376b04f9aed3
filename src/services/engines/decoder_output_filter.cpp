/*
 * Cleans the text of one decode by passing it through a fixed chain of steps, each taking the
 * previous step's string and giving back either that text or a shorter one. The sentence steps cut
 * the text into pieces whose join is the original, reduce the words to comparison keys, and
 * rebuild the result from the pieces they keep. The word step works on single words instead and
 * joins what is left with single spaces. Two kinds of key exist, one keeping letters and digits,
 * the other removing only closing punctuation, and a step's thresholds count keys of its own kind.
 * The filter keeps no state between calls, but the healthcare flag decides whether one extra step
 * runs first.
 */
#include "services/engines/decoder_output_filter.h"

#include "base/logging.h"
#include "base/text/string_edits.h"
#include "base/text/unicode.h"
#include "services/engines/engine_links.h"
#include "services/engines/engine_text.h"

#include <algorithm>
#include <cctype>

namespace mt::services {

// Entries 19 to 22 are the closing credit a volunteer subtitling community adds to subtitles,
// which decoders trained on such subtitles reproduce from silence.
const std::array<std::string_view, 29> SILENCE_PHRASES = {
    "thank you",
    "thanks for watching",
    "thanks for listening",
    "thank you for watching",
    "thank you for listening",
    "please subscribe",
    "subscribe",
    "like and subscribe",
    "see you next time",
    "see you in the next video",
    "bye bye",
    "bye",
    "goodbye",
    "good night",
    "okay",
    "ok",
    "you",
    "the end",
    "subtitles by the amara.org community",
    "subtitles by the amara org community",
    "amara.org community",
    "amara org community",
    "subtitles",
    "sous-titres",
    "copyright",
    "all rights reserved",
    "music",
    "applause",
    "laughter",
};

namespace {

constexpr std::string_view kDecoderOutputFilterLogTarget =
    "marrowtindle_lib::services::whisper_engine";

using Keys = std::vector<std::string>;

bool is_sentence_end(char c) { return c == '!' || c == '.' || c == '?'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Words without a letter or digit leave no key, so "Well - yes" gives two keys and a stray dash
// cannot break a match. Key positions therefore do not correspond to word positions here.
Keys nonempty_alnum_keys(std::string_view piece) {
    Keys keys;
    for (std::string_view word : base::text::split_white_space(piece)) {
        std::string key = alnum_key(word);
        if (!key.empty()) keys.push_back(std::move(key));
    }
    return keys;
}

// Unlike nonempty_alnum_keys this keeps empty keys, so there is one key per word and the size is a
// true word count.
Keys word_keys(std::string_view piece) {
    Keys keys;
    for (std::string_view word : base::text::split_white_space(piece))
        keys.push_back(loop_word_key(word));
    return keys;
}

// Whether `needle` occurs as a run of consecutive keys in `haystack`.
bool contains_run(const Keys& haystack, Keys::const_iterator first, Keys::const_iterator last) {
    // std::search finds an empty needle at the start of a non-empty haystack, so callers pass at
    // least one key.
    return std::search(haystack.begin(), haystack.end(), first, last) != haystack.end();
}

// Length of the longest run of consecutive keys of `a` that also occurs in `b`.
std::size_t longest_common_run(const Keys& a, const Keys& b) {
    // Two rows of a dynamic programming table: current[j] is the length of the common run that
    // ends exactly at a[i - 1] and b[j - 1]. Column 0 stays zero in both rows, so a run can begin
    // at the first key. For a = {x, y, z} and b = {y, z} the diagonal grows to 1 and then 2, which
    // is the result.
    std::vector<std::size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    std::size_t best = 0;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : 0;
            best = std::max(best, current[j]);
        }
        // The row swapped into `current` still holds old values; the next pass overwrites columns
        // 1 onwards before reading them.
        std::swap(previous, current);
    }
    return best;
}

// Joins the first `count` pieces; `count` must not exceed the number of pieces.
std::string joined(const std::vector<std::string_view>& pieces, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += pieces[i];
    return out;
}

std::string drop_repeated_sentences(std::string current) {
    const auto pieces = split_sentences(current);
    if (pieces.size() < 2) return current;
    std::string kept_text;
    Keys last_kept;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Keys keys = nonempty_alnum_keys(pieces[i]);
        // Under three keys a repeat is kept, since people do say "No. No."
        if (i > 0 && keys.size() >= 3 && keys == last_kept) {
            ++dropped;
            continue;
        }
        kept_text += pieces[i];
        last_kept = std::move(keys);
    }
    if (dropped == 0) return current;
    log::info(kDecoderOutputFilterLogTarget, "Sentence dedup: dropped {} repeated sentences",
              dropped);
    return std::string(base::text::trim_white_space_end(kept_text));
}

// Removes the last sentence when it begins with one of a few stock openers and also ends in words
// the earlier text already has. Both signs are needed. After "We will be able to go home now." the
// sentence "The next step is to go home now." goes, because it opens with "the next step" and its
// last four words occur before it.
std::string drop_suspicious_tail_sentence(const std::string& current) {
    const std::string_view trimmed = base::text::trim_white_space(current);
    // The closing marks are cut first, so that the search below finds the end of the sentence
    // before the last one and not the end of the text.
    std::size_t e_end = trimmed.size();
    while (e_end > 0 && (trimmed[e_end - 1] == ' ' || is_sentence_end(trimmed[e_end - 1]))) --e_end;
    const std::string_view e = trimmed.substr(0, e_end);
    const std::size_t last_end = e.find_last_of("!.?");
    if (last_end == std::string_view::npos) return current;
    const std::string_view head = base::text::trim_white_space(trimmed.substr(0, last_end + 1));
    const std::string_view final_sentence = base::text::trim_white_space(e.substr(last_end + 1));
    if (head.empty() || final_sentence.empty()) return current;
    const Keys f = word_keys(final_sentence);
    if (f.size() < 3) return current;
    static const std::vector<Keys> kOpeners = {
        {"as", "a", "result"}, {"we", "will", "be", "able"}, {"the", "next", "step"},
        {"and", "the", "next", "step"}};
    const bool opens = std::any_of(kOpeners.begin(), kOpeners.end(), [&](const Keys& opener) {
        return f.size() >= opener.size() && std::equal(opener.begin(), opener.end(), f.begin());
    });
    if (!opens) return current;
    const Keys h = word_keys(head);
    // Tries the longest suffix first, from at most eight words down to three, so the logged length
    // is the longest match within that limit. The last sentence needs at least five words and the
    // head at least three.
    if (h.size() > 2 && f.size() > 4) {
        for (std::size_t n = std::min<std::size_t>(f.size(), 8); n >= 3; --n) {
            if (contains_run(h, f.end() - static_cast<std::ptrdiff_t>(n), f.end())) {
                log::info(
                    kDecoderOutputFilterLogTarget,
                    "Stripped suspicious tail sentence ({} words) with repeated {}-word suffix",
                    f.size(), n);
                return std::string(head);
            }
        }
    }
    return std::string(trimmed);
}

// Looks for the earliest sentence from which all the rest only repeats what came before, and cuts
// there. Every later sentence with keys has to be either a repeat or a short fragment of the
// earlier text; one that is neither rules out this starting point, and the next is tried with a
// longer prefix.
std::string drop_sentence_loop(const std::string& current) {
    const auto pieces = split_sentences(current);
    const std::size_t m = pieces.size();
    if (m < 3) return current;
    std::vector<Keys> keys;
    keys.reserve(m);
    for (auto piece : pieces) keys.push_back(nonempty_alnum_keys(piece));
    Keys prefix;
    for (std::size_t i = 1; i < m; ++i) {
        prefix.insert(prefix.end(), keys[i - 1].begin(), keys[i - 1].end());
        if (prefix.empty()) continue;
        std::size_t repeats = 0;
        bool rejected = false;
        for (std::size_t j = i; j < m && !rejected; ++j) {
            if (keys[j].empty()) continue;
            const std::size_t r = longest_common_run(keys[j], prefix);
            const std::size_t w = keys[j].size();
            // A repeat shares a run of at least six keys that covers half of the sentence or more:
            // a run of 6 is enough in a sentence of 12 keys but not in one of 13. A sentence of up
            // to four keys found whole in the prefix is tolerated without being counted.
            if (r >= 6 && 2 * r >= w) {
                ++repeats;
            } else if (!(w <= 4 && r == w)) {
                rejected = true;
            }
        }
        // One repeat may be real speech, so two are required before anything is cut.
        if (!rejected && repeats >= 2) {
            log::info(kDecoderOutputFilterLogTarget,
                      "Stripped a {}-sentence loop at the end of a decode window", m - i);
            return std::string(base::text::trim_white_space_end(joined(pieces, i)));
        }
    }
    return current;
}

// Removes a last sentence of four to ten keys whose ending copies a run of the earlier text. It
// must not equal an earlier sentence in full: such a sentence is left alone here.
std::string drop_echo_final_sentence(const std::string& current) {
    const auto pieces = split_sentences(current);
    if (pieces.size() < 2) return current;
    const Keys f = nonempty_alnum_keys(pieces.back());
    if (f.size() < 4 || f.size() > 10) return current;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (nonempty_alnum_keys(pieces[i]) == f) return current;
    }
    const std::string head = joined(pieces, pieces.size() - 1);
    const Keys h = nonempty_alnum_keys(head);
    if (h.empty()) return current;
    std::size_t s = 0;
    // Goes from the whole sentence down to its last key, so `s` becomes the longest suffix that
    // occurs in the earlier text, or stays 0.
    for (std::size_t length = f.size(); length > 0; --length) {
        if (contains_run(h, f.end() - static_cast<std::ptrdiff_t>(length), f.end())) {
            s = length;
            break;
        }
    }
    // The suffix needs four keys and 60 percent of the sentence, in whole numbers: with 7 keys a
    // suffix of 5 passes (50 >= 42) and one of 4 does not (40 < 42).
    if (s >= 4 && 10 * s >= 6 * f.size()) {
        log::info(kDecoderOutputFilterLogTarget, "Stripped a {}-word echo final sentence",
                  f.size());
        return std::string(base::text::trim_white_space_end(head));
    }
    return current;
}

// Only the text is folded to lower case, so `phrase` must already be lower case.
bool ends_with_folded(std::string_view text, std::string_view phrase) {
    if (phrase.size() > text.size()) return false;
    const std::string_view end = text.substr(text.size() - phrase.size());
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(end[i]);
        if (std::tolower(a) != static_cast<unsigned char>(phrase[i])) return false;
    }
    return true;
}

// UTF-8 continuation bytes have the top bits 10; any other byte starts a character. The end of the
// text counts as a boundary.
bool is_char_boundary(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

std::string strip_trailing_stock_phrases(std::string current) {
    for (bool removed = true; removed;) {
        removed = false;
        std::size_t length = current.size();
        while (length > 0 && std::string_view(" !,.?").find(current[length - 1]) != std::string_view::npos) --length;
        const std::string_view head = std::string_view(current).substr(0, length);
        // The skip below goes by position, so reordering SILENCE_PHRASES changes which phrases are
        // spared.
        for (std::size_t entry = 0; entry < SILENCE_PHRASES.size(); ++entry) {
            // "thank you", "goodbye", "good night", "okay" and "ok" end real sentences too.
            if (entry == 0 || (entry >= 12 && entry <= 15)) continue;
            const std::string_view phrase = SILENCE_PHRASES[entry];
            if (!ends_with_folded(head, phrase)) continue;
            const std::size_t start = length - phrase.size();
            if (!is_char_boundary(current, start)) continue;
            // The phrase is the whole text, so nothing remains.
            if (start == 0) return std::string();
            // Looks past blanks for what precedes the phrase; it has to be a line break, an end
            // mark or the start of the text.
            std::size_t left = start;
            while (left > 0 && (current[left - 1] == ' ' || current[left - 1] == '\t')) --left;
            if (left > 0 && std::string_view("\n!.?").find(current[left - 1]) == std::string_view::npos) {
                continue;
            }
            // Spaces, commas and full stops before the phrase go with it, while "!" and "?" stay.
            std::size_t keep = start;
            while (keep > 0 && std::string_view(" ,.").find(current[keep - 1]) != std::string_view::npos) --keep;
            current.resize(keep);
            // `length` and `head` describe the text before the cut, so the scan has to start
            // again.
            removed = true;
            break;
        }
    }
    return current;
}

// Removes the last k words when they repeat earlier words, trying long tails before short ones.
// The first pass compares whole tails of three words or more by loop_word_key; the second uses the
// looser alnum_key and may skip up to two leading words of the tail. Tails are limited to half of
// the text and to 30 words.
std::string drop_repeated_tail_words(const std::string& current) {
    const auto words = base::text::split_white_space(current);
    const std::size_t n = words.size();
    if (n < 6) return current;
    Keys a, b;
    for (auto word : words) {
        a.push_back(loop_word_key(word));
        b.push_back(alnum_key(word));
    }
    const std::string_view trimmed_end = base::text::trim_white_space_end(current);
    const bool t = !trimmed_end.empty() && is_sentence_end(trimmed_end.back());
    const std::size_t max_k = std::min<std::size_t>(n / 2, 30);
    // Index of the first word of the sentence that holds word m - 1. That word itself is not
    // tested, because an end mark on it closes this very sentence.
    auto sentence_start = [&](std::size_t m) -> std::size_t {
        for (std::size_t w = m - 1; w-- > 0;) {
            if (engine_text::ends_with_sentence_end(words[w])) return w + 1;
        }
        return 0;
    };
    auto finish = [&](std::size_t k) {
        log::info(kDecoderOutputFilterLogTarget,
                  "Stripped {} repeated tail words (alnum/skip-leading matcher)", k);
        return base::text::join(std::vector<std::string_view>(
                                    words.begin(), words.end() - static_cast<std::ptrdiff_t>(k)),
                                " ");
    };
    // The earlier copy must touch the tail directly, or, in a text without a closing mark, lie
    // within the sentence just before the tail.
    auto removes = [&](std::size_t j, std::size_t length, std::size_t m, std::size_t c) {
        return j + length == m || (!t && c <= j);
    };
    for (std::size_t k = max_k; k >= 3; --k) {
        const std::size_t m = n - k;
        const std::size_t c = sentence_start(m);
        for (std::size_t j = 0; j + k <= m; ++j) {
            if (std::equal(a.begin() + j, a.begin() + j + k, a.begin() + m) && removes(j, k, m, c)) return finish(k);
        }
    }
    if (n > 7) {
        for (std::size_t k = max_k; k >= 4; --k) {
            const std::size_t m = n - k;
            const std::size_t c = sentence_start(m);
            for (std::size_t i = 0; i <= 2; ++i) {
                // Skipping leading words is allowed only when the tail follows a finished sentence
                // and is itself unfinished. In "we should check the report today. So check the
                // report today" the tail has k = 5; with i = 1 the four words after "So" match
                // words 2 to 5, and all five are removed.
                if (i > 0 && (t || !engine_text::ends_with_sentence_end(words[m - 1]))) continue;
                const std::size_t length = k - i;
                if (length <= 2) continue;
                const auto first = b.begin() + static_cast<std::ptrdiff_t>(m + i);
                // A run made up of short words alone is too common to count, so one key of four
                // characters or more is needed.
                if (std::none_of(first, b.end(), [](const std::string& key) { return key.size() >= 4; })) continue;
                for (std::size_t j = 0; j + length <= m; ++j) {
                    if (std::equal(first, b.end(), b.begin() + j) && removes(j, length, m, c)) return finish(k);
                }
            }
        }
    }
    return current;
}

// Here all the phrases count, also those strip_trailing_stock_phrases spares: "Okay." alone is
// dropped, while "Let's go. Okay." keeps it.
bool is_whole_silence_phrase(const std::string& current) {
    std::string_view t = base::text::trim_white_space(current);
    while (!t.empty() && std::string_view("!,.?").find(t.back()) != std::string_view::npos) t.remove_suffix(1);
    const std::string lowered = base::text::to_lower(t);
    if (std::find(SILENCE_PHRASES.begin(), SILENCE_PHRASES.end(), lowered) == SILENCE_PHRASES.end()) return false;
    log::info(kDecoderOutputFilterLogTarget,
              "Entire transcription was a known silence phrase ({} chars), dropped",
              base::text::char_count(current));
    return true;
}

}  // namespace

// The pieces are views into `input`, which must outlive them. Closing quotes, brackets and the
// white space after a sentence belong to its piece, so joining the pieces restores the text.
std::vector<std::string_view> split_sentences(std::string_view input) {
    std::vector<std::string_view> pieces;
    std::size_t piece_start = 0, i = 0;
    while (i < input.size()) {
        const char c = input[i];
        bool ends = c == '!' || c == '?';
        if (c == '.') {
            // A full stop between two digits does not end a sentence: "It is 3.5 m. Go" gives "It
            // is 3.5 m. " and "Go". The edge test comes first because it guards the reads on both
            // sides.
            const bool at_edge = i == 0 || i + 1 == input.size();
            ends = at_edge || !(is_ascii_digit(input[i - 1]) && is_ascii_digit(input[i + 1]));
        }
        ++i;
        if (!ends) continue;
        while (i < input.size() && std::string_view("!\"').?").find(input[i]) != std::string_view::npos) ++i;
        const std::string_view after = input.substr(i);
        i += after.size() - base::text::trim_white_space_start(after).size();
        pieces.push_back(input.substr(piece_start, i - piece_start));
        piece_start = i;
    }
    if (piece_start < input.size()) pieces.push_back(input.substr(piece_start));
    return pieces;
}

std::string alnum_key(std::string_view word) {
    std::string key;
    // The bytes are taken as unsigned char because std::isalnum is undefined for negative values.
    for (unsigned char c : word) {
        if (std::isalnum(c)) key += static_cast<char>(std::tolower(c));
    }
    return key;
}

// Only closing marks are removed; an apostrophe inside a word stays, so "don't" and "dont" differ
// here but agree under alnum_key.
std::string loop_word_key(std::string_view word) {
    std::string key = base::text::to_lower(word);
    while (!key.empty() && std::string_view("!\"',.:;?").find(key.back()) != std::string_view::npos) key.pop_back();
    return key;
}

std::string filter_decoder_output(std::string_view input, bool check_echo_tail) {
    std::string current(base::text::trim_white_space(input));
    if (current.empty()) return current;
    if (is_healthcare_take()) current = collapse_decoder_repetitions(current);
    current = drop_repeated_sentences(std::move(current));
    current = drop_suspicious_tail_sentence(current);
    current = collapse_repetition_loops(current);
    current = drop_sentence_loop(current);
    if (check_echo_tail) current = drop_echo_final_sentence(current);
    // Sign-offs go before the tail word match, which looks only at the end of the text and would
    // miss a loop followed by a sign-off.
    current = strip_trailing_stock_phrases(std::move(current));
    current = drop_repeated_tail_words(current);
    // Checked last, so that a text the earlier steps cut down to a bare phrase is dropped too.
    if (is_whole_silence_phrase(current)) return std::string();
    return std::string(base::text::trim_white_space(current));
}

}  // namespace mt::services
