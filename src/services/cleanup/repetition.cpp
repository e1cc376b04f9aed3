/*
 * Cuts out text that a decoder wrote more than once. One pass repairs medical terms from a table,
 * one collapses phrase loops and repeated blocks within a line, and one drops a word that directly
 * repeats its neighbour. The loop pass compares lower-cased keys stripped of closing punctuation,
 * but builds its result from the original words, so case and marks survive. The doubled-word pass
 * spares the words in a set that collect_decoded_doubles gathers, so that set has to be built from
 * the decoded text beforehand.
 */
#include "services/cleanup/repetition.h"

#include "base/logging.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace mt::services::cleanup {
namespace {

constexpr std::string_view kEngineLog = "marrowtindle_lib::services::whisper_engine";

struct Fix {
    std::string_view from;
    std::string_view to;
};

// Entries match whole words in any ASCII case, with exactly one space inside a phrase. A `from`
// must not be empty, because the scan in collapse_decoder_repetitions moves on by its length; keep
// the array size equal to the number of rows, since a spare row would be empty.
constexpr std::array<Fix, 22> kMedicalRepetitionFixes{{
    {"mellitus mellitus mellitus", "mellitus"},
    {"mellitus mellitus", "mellitus"},
    {"hemoglobin hemoglobin", "hemoglobin"},
    {"peripheral peripheral", "peripheral"},
    {"disease disease", "disease"},
    {"peptide peptide", "peptide"},
    {"estimated estimated estimated", "estimated"},
    {"estimated estimated", "estimated"},
    {"objective objective", "objective"},
    {"level level", "level"},
    {"panel panel", "panel"},
    {"bibascular", "bibasilar"},
    {"bibasillar", "bibasilar"},
    {"bibacillus", "bibasilar"},
    {"bibacular", "bibasilar"},
    {"bibacillate", "bibasilar"},
    {"ascaltation", "auscultation"},
    {"razuvastatin", "rosuvastatin"},
    {"Razuvastat", "rosuvastatin"},
    {"razuvastinin", "rosuvastatin"},
    {"rosuvastinin", "rosuvastatin"},
    {"a afebrile", "afebrile"},
}};

struct PreparedFix {
    std::string lower_from;
    std::string_view to;
};

// Longest first, so "estimated estimated estimated" wins over its two-word form.
const std::vector<PreparedFix>& prepared_fixes() {
    static const std::vector<PreparedFix> fixes = [] {
        std::vector<PreparedFix> out;
        for (const auto& fix : kMedicalRepetitionFixes)
            out.push_back({base::text::ascii_lower(fix.from), fix.to});
        // A stable sort keeps table order among entries of equal length, so the order of the fixes
        // stays predictable.
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a.lower_from.size() > b.lower_from.size();
        });
        return out;
    }();
    return fixes;
}

// Makes «No.», «no,» and «NO» compare equal. Only closing marks go, so an opening quote still
// tells two words apart, and a word made up solely of these marks gets an empty key.
std::string repetition_key(std::string_view word) {
    auto key = base::text::to_lower(word);
    while (!key.empty() && std::string_view("!\"',.:;?").find(key.back()) != std::string_view::npos) {
        key.pop_back();
    }
    return key;
}

std::string join_words(const std::vector<std::string_view>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out.append(words[i]);
    }
    return out;
}

bool ends_with_any(std::string_view word, std::string_view marks) {
    return !word.empty() && marks.find(word.back()) != std::string_view::npos;
}

// Bytes from 0x80 up belong to multi-byte characters and are ruled out before ispunct; the
// unsigned cast matters because ispunct is undefined for negative values.
bool ends_with_ascii_punctuation(std::string_view word) {
    if (word.empty()) return false;
    const auto c = static_cast<unsigned char>(word.back());
    return c < 0x80 && std::ispunct(c);
}

// Compares n keys from a with n keys from b. There is no bounds check: callers make sure that both
// a + n and b + n stay within keys. With n of zero the answer is true.
bool same_keys(const std::vector<std::string>& keys, std::size_t a, std::size_t b, std::size_t n) {
    return std::equal(keys.begin() + static_cast<std::ptrdiff_t>(a),
                      keys.begin() + static_cast<std::ptrdiff_t>(a + n),
                      keys.begin() + static_cast<std::ptrdiff_t>(b));
}

// One strip of a short repeated phrase, or nothing found.
std::optional<std::vector<std::string_view>> strip_short_phrase(
    const std::vector<std::string_view>& words, const std::vector<std::string>& keys) {
    const std::size_t w = words.size();
    for (std::size_t n = 1; n <= 4; ++n) {
        // One word must stand four times to count as a loop, so «very very very» stays. For longer
        // phrases the minimum is two copies plus one word, which means a false start is looked for
        // only where something follows the second copy.
        const std::size_t minimum = n == 1 ? 4 : 2 * n + 1;
        if (w < minimum) continue;
        for (std::size_t a = 0; a + minimum <= w; ++a) {
            std::size_t copies = 1;
            while (a + (copies + 1) * n <= w && same_keys(keys, a, a + copies * n, n)) ++copies;
            bool strip_repeats = n == 1 ? copies >= 4 : copies >= 3;
            if (!strip_repeats && n >= 2 && copies == 2) {
                // Two copies alone may be deliberate, so they count as a false start only when the
                // first copy closes a sentence and begins the line or follows a mark. «The
                // patient. The patient has fever» becomes «The patient has fever».
                const bool false_start = ends_with_any(words[a + n - 1], ".!?") &&
                                         (a == 0 || ends_with_any(words[a - 1], ".,!?"));
                if (false_start) {
                    log::info(kEngineLog, "Stripped a {}-word false start at word {}", n, a);
                    // A false start loses its first copy, because the second one carries on into
                    // the sentence.
                    std::vector<std::string_view> kept(words.begin(), words.begin() + a);
                    kept.insert(kept.end(), words.begin() + a + n, words.end());
                    return kept;
                }
            }
            if (strip_repeats) {
                log::info(kEngineLog, "Stripped {} repeats of {}-word phrase at word {}",
                          copies - 1, n, a);
                // A loop keeps its first copy and drops the rest: «no no no no pain» has four
                // copies at a = 0 and leaves «no pain».
                std::vector<std::string_view> kept(words.begin(), words.begin() + a + n);
                kept.insert(kept.end(), words.begin() + a + copies * n, words.end());
                return kept;
            }
        }
    }
    return std::nullopt;
}

// Looks for a block of at least five words that is followed at once by the same block, where u is
// the first word of the second copy. It returns a joined string rather than views because the last
// kept word may gain punctuation.
std::optional<std::string> strip_long_block(const std::vector<std::string_view>& words,
                                            const std::vector<std::string>& keys) {
    const std::size_t w = words.size();
    if (w < 6) return std::nullopt;
    for (std::size_t u = 5; u < w; ++u) {
        // A block can be no longer than the words before u or the words from u on, which keeps
        // both ranges given to same_keys inside the line.
        const std::size_t m = std::min(u, w - u);
        if (m < 5) continue;
        // The longest block is tried first, so one strip removes as much as possible.
        for (std::size_t n = m; n >= 5; --n) {
            if (!same_keys(keys, u - n, u, n)) continue;
            log::info(kEngineLog, "Stripped repetition at word {}: removing {} repeated words, keeping rest", u, n);
            // j moves past further full copies of the block. A loop may also break off in the
            // middle of a copy, so a shorter tail that matches the start of the block goes too.
            std::size_t j = u + n;
            while (j + n <= w && same_keys(keys, u - n, j, n)) j += n;
            if (w - j < n && same_keys(keys, u - n, j, w - j)) j = w;
            std::vector<std::string> kept(words.begin(), words.begin() + u);
            // The closing marks of the removed text move to the last kept word if that has none:
            // «a b c d e a b c d e.» becomes «a b c d e.», not an unclosed sentence.
            const std::string_view last_removed = words[j - 1];
            std::size_t run = 0;
            while (run < last_removed.size() &&
                   std::string_view("!,.:;?").find(last_removed[last_removed.size() - 1 - run]) !=
                       std::string_view::npos) {
                ++run;
            }
            if (run > 0 && !ends_with_ascii_punctuation(kept.back())) {
                kept.back().append(last_removed.substr(last_removed.size() - run));
            }
            std::string joined;
            for (std::size_t i = 0; i < kept.size(); ++i) {
                if (i > 0) joined.push_back(' ');
                joined.append(kept[i]);
            }
            for (std::size_t i = j; i < w; ++i) {
                joined.push_back(' ');
                joined.append(words[i]);
            }
            return joined;
        }
    }
    return std::nullopt;
}

}  // namespace

// Runs the fixes one after another, each on the result of the one before. Four times «estimated»
// first matches the three-word entry, which leaves two, and the later two-word entry reduces those
// to one.
std::string collapse_decoder_repetitions(std::string_view input) {
    std::string text(input);
    // ASCII lower-casing keeps byte offsets, so one lowered copy serves until a fix changes
    // the text.
    std::string lowered = base::text::ascii_lower(text);
    for (const auto& fix : prepared_fixes()) {
        if (lowered.find(fix.lower_from) == std::string::npos) continue;
        std::string out;
        std::size_t copied = 0;
        std::size_t pos = 0;
        while ((pos = lowered.find(fix.lower_from, pos)) != std::string::npos) {
            const std::size_t end = pos + fix.lower_from.size();
            // Both ends must lie on word borders, so «level levels» is not taken for a doubled
            // «level». Offsets found in `lowered` are used directly on `text`, so the two must
            // stay equal in length.
            if (!base::text::alphanumeric_before(text, pos) &&
                !base::text::alphanumeric_at(text, end)) {
                out.append(text, copied, pos - copied);
                out.append(fix.to);
                copied = pos = end;
            } else {
                // Steps over a whole character, not one byte, so the next search starts on a
                // character border.
                pos += base::text::decode_at(text, pos).size;
            }
        }
        out.append(text, copied);
        if (out != text) lowered = base::text::ascii_lower(out);
        text = std::move(out);
    }
    return text;
}

std::string fix_medical_hallucinations(std::string_view text, bool healthcare_take) {
    if (healthcare_take) {
        // Kept in a named variable because the split words are views into it and must outlive the
        // join.
        const auto repaired = collapse_decoder_repetitions(text);
        return join_words(base::text::split_white_space(repaired));
    }
    return join_words(base::text::split_white_space(text));
}

std::string collapse_line_repetitions(std::string_view line) {
    // Each strip rescans the shortened line until nothing is left to strip; a loop rather
    // than recursion, since a long decoder loop can take many strips.
    std::string current(line);
    while (true) {
        const auto words = base::text::split_white_space(current);
        // The shortest loop that can be stripped has four words, so shorter lines return with
        // their spacing untouched. A longer line keeps its spacing too unless something is
        // stripped, after which its words are joined by single spaces.
        if (words.size() <= 3) return current;
        std::vector<std::string> keys;
        keys.reserve(words.size());
        for (auto word : words) keys.push_back(repetition_key(word));
        // Short phrases go first, and long blocks are tried only when no short one is left. Either
        // strip removes at least one word, so the loop ends.
        if (auto kept = strip_short_phrase(words, keys)) {
            current = join_words(*kept);
        } else if (auto joined = strip_long_block(words, keys)) {
            current = std::move(*joined);
        } else {
            return current;
        }
    }
}

// Works line by line, so a phrase is not matched across a line break and the number of lines stays
// the same.
std::string collapse_repetition_loops(std::string_view text) {
    if (text.find('\n') == std::string_view::npos) return collapse_line_repetitions(text);
    std::string out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        // On the last line `end` is npos, and substr cuts the oversized length down to what is
        // left.
        out.append(collapse_line_repetitions(text.substr(start, end - start)));
        if (end == std::string_view::npos) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

std::string next_line_without_doubled_words(std::string_view line,
                                            const DecodedDoubles& decoded_doubles) {
    const auto words = base::text::split_white_space(line);
    std::string out;
    std::string previous_lower;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The comparison includes punctuation, so «no, no» is not a double while «no, no,» is.
        // collect_decoded_doubles builds its entries the same way; change both together or the
        // lookup stops matching.
        auto lower = base::text::to_lower(words[i]);
        const bool doubled = i > 0 && lower == previous_lower && !decoded_doubles.contains(lower);
        if (!doubled) {
            if (!out.empty()) out.push_back(' ');
            out.append(words[i]);
        }
        // Updated even when the word was dropped, so «the the the» shrinks to a single «the».
        previous_lower = std::move(lower);
    }
    return out;
}

std::string remove_doubled_words(std::string_view text, const DecodedDoubles& decoded_doubles) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        out.append(next_line_without_doubled_words(text.substr(start, end - start), decoded_doubles));
        if (end == std::string_view::npos) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

// Unlike the removal, this reads the text as one run of words, so a word that ends one line and
// opens the next is collected as well.
DecodedDoubles collect_decoded_doubles(std::string_view text) {
    DecodedDoubles doubles;
    const auto pieces = base::text::split_white_space(text);
    std::string previous;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto lower = base::text::to_lower(pieces[i]);
        if (i > 0 && lower == previous) doubles.insert(lower);
        previous = std::move(lower);
    }
    return doubles;
}

}  // namespace mt::services::cleanup
