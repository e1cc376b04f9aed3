/*
 * Turns two versions of a text into correction pairs by finding the words they share and reading
 * the gaps between those words as replacements. Words become numbers through one shared map, fill
 * works out common lengths backwards from the text ends, and aligned_edit_pairs then walks the
 * table forwards once, closing a gap at each shared word. learnable_edit_pairs runs that walk and
 * thins the result with a spelling test, then the safety filter. Nothing is kept between calls.
 */
#include "services/dictionary/edit_alignment.h"

#include "services/correction/learning_tokens.h"
#include "services/correction/safety_filter.h"
#include "services/terms/text_set.h"
#include "services/text/word_tests.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace mt::services::dictionary {
namespace {

using correction::CorrectionPair;
using correction::LearningToken;

// Each distinct key as a small number, so the table compares integers.
std::vector<std::uint32_t> key_numbers(const std::vector<LearningToken>& tokens,
                                       terms::TextMap<std::uint32_t>& numbers) {
    std::vector<std::uint32_t> keys;
    keys.reserve(tokens.size());
    for (const auto& token : tokens) {
        // The size is taken before the insertion, so a new word gets the next free number and a
        // repeated one keeps its first: "the cat the" becomes 0, 1, 0. Both texts must share one
        // map, or equal words would carry different numbers.
        auto [it, added] = numbers.try_emplace(token.lower, static_cast<std::uint32_t>(numbers.size()));
        keys.push_back(it->second);
    }
    return keys;
}

// The (n+1) x (m+1) table of common-subsequence lengths from each position to the ends,
// zero-filled by the allocator (large tables come as fresh zero pages).
class AlignmentTable {
  public:
    static std::expected<AlignmentTable, std::string> allocate(std::size_t n, std::size_t m) {
        // The extra row and column are the zero border that fill reads beyond the last word. With
        // 4000 words on each side this is 4001 x 4001, about 16 million cells or 64 MB, so a
        // failed allocation is reported as an error.
        const std::size_t cells = (n + 1) * (m + 1);
        auto* memory = static_cast<std::uint32_t*>(std::calloc(cells, sizeof(std::uint32_t)));
        if (memory == nullptr) {
            return std::unexpected("Failed to learn: out of memory for a table of " +
                                   std::to_string(cells) + " cells");
        }
        return AlignmentTable(memory, m + 1);
    }

    std::uint32_t& at(std::size_t i, std::size_t j) { return cells_.get()[i * width_ + j]; }

  private:
    struct Free {
        // Memory from calloc has to go back through free, not delete[].
        void operator()(std::uint32_t* p) const noexcept { std::free(p); }
    };
    AlignmentTable(std::uint32_t* memory, std::size_t width) : cells_(memory), width_(width) {}
    std::unique_ptr<std::uint32_t[], Free> cells_;
    std::size_t width_;
};

void fill(AlignmentTable& table, const std::vector<std::uint32_t>& a,
          const std::vector<std::uint32_t>& b) {
    // Both loops run downwards because a cell reads the row below it and the column to its right,
    // which must be finished first.
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            table.at(i, j) = a[i] == b[j] ? table.at(i + 1, j + 1) + 1
                                          : std::max(table.at(i + 1, j), table.at(i, j + 1));
        }
    }
}

}  // namespace

std::expected<std::vector<CorrectionPair>, std::string> aligned_edit_pairs(
    std::string_view original, std::string_view edited) {
    const auto a = correction::tokenize_for_learning(original);
    const auto b = correction::tokenize_for_learning(edited);
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<CorrectionPair> pairs;
    if (n == 0 || m == 0 || n > kMaxLearningTokens || m > kMaxLearningTokens) return pairs;

    terms::TextMap<std::uint32_t> numbers;
    const auto a_keys = key_numbers(a, numbers);
    const auto b_keys = key_numbers(b, numbers);
    auto table = AlignmentTable::allocate(n, m);
    if (!table) return std::unexpected(table.error());
    fill(*table, a_keys, b_keys);

    const std::span<const LearningToken> a_tokens(a);
    const std::span<const LearningToken> b_tokens(b);
    terms::TextPairSet phrase_pairs_seen;
    terms::TextSet caps_words_seen;
    // gi and gj mark where the current gap starts, just after the last shared word.
    std::size_t i = 0, j = 0, gi = 0, gj = 0;
    while (i < n && j < m) {
        // For "use kubernets daily" edited to "use kubernetes daily", the second words differ with
        // a tie of 1 and 1, so i moves first; then 0 < 1 moves j, "daily" matches, and the closed
        // gap is one word on each side.
        if (a_keys[i] == b_keys[j]) {
            correction::phrase_correction_candidate(a_tokens.subspan(gi, i - gi),
                                                    b_tokens.subspan(gj, j - gj), pairs,
                                                    phrase_pairs_seen);
            // Words with equal keys can still differ in capitals. The set is touched only when the
            // first test holds, so each original spelling gives at most one pair.
            if (text::is_caps_only_fix(a[i].original, b[j].original) &&
                caps_words_seen.emplace(a[i].original).second) {
                pairs.push_back({std::string(a[i].original), std::string(b[j].original)});
            }
            gi = ++i;
            gj = ++j;
        } else if (table->at(i + 1, j) < table->at(i, j + 1)) {
            ++j;  // B[j] was inserted
        } else {
            ++i;  // A[i] was removed; ties advance the original
        }
    }
    // The loop ends when one text runs out; what follows the last shared word in both is the final
    // gap, and either side may be empty.
    correction::phrase_correction_candidate(a_tokens.subspan(gi), b_tokens.subspan(gj), pairs,
                                            phrase_pairs_seen);
    return pairs;
}

std::expected<std::vector<CorrectionPair>, std::string> learnable_edit_pairs(
    std::string_view original, std::string_view edited) {
    auto pairs = aligned_edit_pairs(original, edited);
    if (!pairs) return pairs;
    // A gap may hold a rewording instead of a misspelling, so a pair must pass one of the two
    // tests to stay.
    std::erase_if(*pairs, [](const CorrectionPair& pair) {
        return !text::is_caps_only_fix(pair.from, pair.to) &&
               !text::is_close_spelling(pair.from, pair.to);
    });
    return correction::drop_unsafe_corrections(std::move(*pairs), kLearnedCorrectionsLabel);
}

}  // namespace mt::services::dictionary
