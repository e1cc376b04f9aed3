/*
 * Cuts long audio into overlapping sample ranges and later joins the texts decoded from them
 * without repeating the words of the overlap. The merge folds the texts left to right, so each
 * seam is sought between everything joined so far and the next text. A seam is tried in three
 * ways: a run of equal word keys, then a restart inside a sentence, then a short last sentence
 * that was decoded twice. When none fits, the texts are joined whole, so words are dropped only on
 * a match.
 */
#include "services/engines/whisper_chunking.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "base/text/utf8_text.h"
#include "services/engines/engine_text.h"

#include <algorithm>
#include <cctype>

namespace mt::services {
namespace {

constexpr std::string_view kWhisperChunkingLogTarget = "marrowtindle_lib::services::whisper_engine";
constexpr std::size_t kSeamWindow = 40;

// The raw view points into the text given to keyed_words, so merge_two builds a new string and
// leaves the accumulated text alone while its words are still read.
struct Word {
    std::string_view raw;
    std::string key;
};

std::vector<Word> keyed_words(std::string_view input) {
    std::vector<Word> out;
    for (auto word : base::text::split_white_space(input))
        out.push_back({word, seam_word_key(word)});
    return out;
}

std::string join_words(const std::vector<Word>& a, std::size_t a_end, const std::vector<Word>& b,
                       std::size_t b_start) {
    std::string out;
    auto add = [&](std::string_view word) {
        if (!out.empty()) out += ' ';
        out += word;
    };
    for (std::size_t i = 0; i < a_end; ++i) add(a[i].raw);
    for (std::size_t j = b_start; j < b.size(); ++j) add(b[j].raw);
    return out;
}

bool all_digits(std::string_view key) {
    return std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Two keys agree in their first five characters, and a shorter key has at least four.
bool prefix_match(std::string_view a, std::string_view b) {
    if (base::truncate_chars(a, 5) != base::truncate_chars(b, 5)) return false;
    const std::size_t a_chars = base::text::char_count(a), b_chars = base::text::char_count(b);
    if (a_chars != b_chars && std::min(a_chars, b_chars) < 4) return false;
    return true;
}

std::string merge_two(const std::string& accumulated, std::string_view next, std::size_t seam_index) {
    const auto a = keyed_words(accumulated);
    const auto b = keyed_words(next);
    auto log_seam = [&](std::size_t dropped) {
        log::info(kWhisperChunkingLogTarget, "Chunk {}-{}: merged seam, dropped {} words",
                  seam_index, seam_index + 1, dropped);
    };
    // The overlap search: the longest acceptable run of equal keys between A's last 40 words
    // and B's first 40, fewer skipped words breaking ties.
    std::size_t best_len = 0, best_skipped = 0, best_i = 0, best_j = 0;
    // Only the start of a run is confined to the two windows; its length may carry on past B's
    // fortieth word.
    for (std::size_t i = a.size() > kSeamWindow ? a.size() - kSeamWindow : 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < std::min(b.size(), kSeamWindow); ++j) {
            std::size_t l = 0;
            while (i + l < a.size() && j + l < b.size() && !a[i + l].key.empty() && a[i + l].key == b[j + l].key) ++l;
            if (l == 0) continue;
            const bool whole_end_start = l == 3 && i + l == a.size() && j == 0;
            const std::size_t skipped = (a.size() - (i + l)) + j;
            if (!(l >= 4 || whole_end_start)) continue;
            // A run of 4 to 7 words must be at least as long as the words it skips, which keeps a
            // chance phrase from cutting out real text: 5 equal words with 3 left over in A and 2
            // in B pass (5 <= 5), one more skipped word fails. From 8 words on the skip does not
            // count.
            if (!(l >= 8 || skipped <= l)) continue;
            if (l > best_len || (l == best_len && skipped < best_skipped)) {
                best_len = l;
                best_skipped = skipped;
                best_i = i;
                best_j = j;
            }
        }
    }
    if (best_len > 0) {
        const std::size_t k = best_i + best_len;
        log_seam((a.size() - k) + (best_j + best_len));
        return join_words(a, k, b, best_j + best_len);
    }
    // A chunk that restarts mid-sentence with a word the first chunk ended just before.
    if (!b.empty() && !a.empty() && engine_text::starts_with_lowercase_letter(b[0].raw) &&
        base::text::char_count(b[0].key) >= 4 && !all_digits(b[0].key) &&
        !engine_text::ends_with_sentence_end(a.back().raw)) {
        for (std::size_t back = 2; back <= 3; ++back) {
            if (a.size() < back) break;
            const std::size_t at = a.size() - back;
            if (a[at].key == b[0].key) {
                // With A ending in "the garden wal" and B starting "garden wall is", back is 2: A
                // is kept up to "garden", its cut-off "wal" and B's own "garden" go, and 2 dropped
                // words are logged.
                log_seam((a.size() - at - 1) + 1);
                return join_words(a, at + 1, b, 1);
            }
        }
    }
    // A last sentence of A that B repeats from its start.
    if (a.size() > 1) {
        std::size_t tail_start = 0;
        bool found = false;
        // The walk starts at the word before the last, so a full stop on A's final word does not
        // count and the tail holds at least one word.
        for (std::size_t w = a.size() - 1; w-- > 0;) {
            if (engine_text::ends_with_sentence_end(a[w].raw)) {
                tail_start = w + 1;
                found = true;
                break;
            }
        }
        const std::size_t tail_length = a.size() - tail_start;
        if (found && tail_length < b.size() && tail_length < 5 && a[tail_start].key == b[0].key) {
            bool matches = true;
            for (std::size_t t = 0; t < tail_length && matches; ++t) matches = prefix_match(a[tail_start + t].key, b[t].key);
            if (matches) {
                log_seam(tail_length);
                // B's version wins here, as A's may be cut off: "Done. We recor" and "We recorded
                // it" give "Done. We recorded it".
                return join_words(a, tail_start, b, 0);
            }
        }
    }
    return join_words(a, a.size(), b, 0);
}

}  // namespace

std::vector<SampleRange> plan_chunks(std::size_t total) {
    std::vector<SampleRange> chunks;
    for (std::size_t start = 0;; start += kChunkStepSamples) {
        const std::size_t end = std::min(start + kChunkSamples, total);
        chunks.push_back({start, end});
        // Stopping at the total keeps out a chunk that would lie wholly in the overlap. 1,000,000
        // samples give 0-480,000, 400,000-880,000 and 800,000-1,000,000; a total of 0 still gives
        // one empty range.
        if (end >= total) break;
    }
    return chunks;
}

std::string seam_word_key(std::string_view word) { return engine_text::alphanumeric_key(word); }

std::string merge_chunk_texts(const std::vector<std::string>& texts) {
    std::string accumulated;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        const std::string_view next = base::text::trim_white_space(texts[index]);
        if (next.empty()) continue;
        if (base::text::trim_white_space(accumulated).empty()) {
            accumulated = next;
            continue;
        }
        accumulated = merge_two(accumulated, next, index);
    }
    return accumulated;
}

}  // namespace mt::services
