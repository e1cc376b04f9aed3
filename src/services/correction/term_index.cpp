/*
 * Builds the word index that corrections look terms up in, from dictionary rows and, where given,
 * over a ready-made layer of an edition's listed words. Rows are sorted into built-in and own
 * ones; own rows go in last and may change how a word is displayed. The index's sorted list and
 * length buckets hold only words the layer lacks, so a lookup has to ask both. The phonetic tables
 * are made on first request, the sound targets out of the vocabulary's phonetic entries.
 */
#include "services/correction/term_index.h"

#include "base/text/unicode.h"
#include "services/correction/correction_pairs.h"
#include "services/correction/term_row_words.h"
#include "services/correction/term_word_keys.h"
#include "services/correction/term_words.h"
#include "services/terms/edition_term_lists.h"
#include "services/text/word_lists.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace mt::services::correction {
namespace {

bool in_listed_vocabulary(const TermIndex& index, std::string_view word) {
    return index.listed != nullptr && index.listed->words->vocabulary.contains(word);
}

void add_row(TermIndex& index, const DictionaryTerm& row, bool own) {
    if (!own) {
        // A word of the list the index stands over stays the list's.
        add_built_in_row(
            {index.vocabulary, index.term_words, index.alternative_words, index.curated_words}, row,
            [&](std::string_view word) { return in_listed_vocabulary(index, word); });
        return;
    }
    // Only a one-word term fixes how its word is written; a word out of a longer term leaves an
    // existing display form alone.
    const bool single_word = term_word_count(row) == 1;
    for_each_ascii_word(row.term, [&](std::string_view written) {
        std::string lower = base::text::ascii_lower(written);
        if (single_word) index.curated_words.insert(lower);
        // Recorded before the length and English tests below, so short and English words still
        // count as term words though they may never reach the vocabulary.
        index.term_words.insert(lower);
        if (lower.size() < kShortestVocabularyWord) return;
        if (auto it = index.vocabulary.find(lower); it != index.vocabulary.end()) {
            if (single_word) it->second = std::string(written);
            return;
        }
        // The list already holds this word, so an entry is made only to carry the row's own
        // spelling, which vocabulary_display finds before the list's. The word does not become a
        // user term word.
        if (in_listed_vocabulary(index, lower)) {
            if (single_word) index.vocabulary.emplace(std::move(lower), std::string(written));
            return;
        }
        if (text::is_english_word(lower)) return;
        // Must come before the next statement, which moves `lower` away.
        index.user_term_words.insert(lower);
        index.vocabulary.emplace(std::move(lower),
                                 single_word ? std::string(written) : display_form(written));
    });
    add_alternative_words(index.alternative_words, row);
}

// keep_row_for_corrections with the row's built-in edition already found.
bool is_own_row(const DictionaryTerm& row, std::optional<std::string_view> edition) {
    if (!edition) return true;
    // A changed built-in row is own only if its term differs from the edition's term for that id,
    // or the edition has none. If only its alternatives were changed it is still added as
    // built-in, and add_pack_terms picks up the new alternatives.
    if (!row.user_modified) return false;
    const auto built_in_term = terms::edition_term_for_id(row.id);
    return !built_in_term || *built_in_term != row.term;
}

// The pairs edition_pack_terms_for_rows takes from one row whose built-in edition is found.
void add_pack_terms(terms::TextPairSet& pairs, const DictionaryTerm& row,
                    std::optional<std::string_view> edition) {
    if (edition && !row.user_modified) return;
    // Stays empty for a row without an edition, so each of its alternatives becomes a pair.
    terms::TextSet built_in;
    if (edition) built_in = edition_pack_pairs(*edition, row.id);
    for (const auto& alternative : row.alternatives) {
        std::string lower = base::text::to_lower(alternative);
        // If the edition already pairs "metroprolol" with the row and the user added "metro pro
        // lol", only the second is taken.
        if (built_in.contains(lower)) continue;
        pairs.emplace(std::move(lower), row.term);
    }
}

// The words in byte order, as std::sort of the views gives them. Each is sorted by its first
// eight bytes packed into one number first: the comparisons then stay in one array instead of
// reading tens of thousands of words scattered over the heap, and only words that share those
// bytes are compared whole.
void sort_words(std::vector<std::string_view>& words) {
    std::vector<std::pair<std::uint64_t, std::string_view>> keyed;
    keyed.reserve(words.size());
    for (auto word : words) {
        std::uint64_t prefix = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            // The first byte ends up in the highest bits, so comparing numbers compares bytes from
            // the left. Missing bytes count as zero: "ab" packs to 0x6162000000000000, below "abc"
            // at 0x6162630000000000. The cast to unsigned char keeps bytes above 127 from being
            // sign-extended over the earlier ones.
            prefix = (prefix << 8) | (i < word.size() ? static_cast<unsigned char>(word[i]) : 0u);
        }
        keyed.emplace_back(prefix, word);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // "cardiomyopathy" and "cardiomyositis" share the prefix "cardiomy", so the whole words
        // decide, and "p" before "s" puts the first one ahead.
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) words[i] = keyed[i].second;
}

// The words, in byte order, into buckets by length: each bucket then comes sorted by first byte.
void fill_buckets(const std::vector<std::string_view>& sorted_words,
                  std::unordered_map<std::size_t, std::vector<std::string_view>>& by_length,
                  std::unordered_map<std::size_t, std::vector<LetterCounts>>& counts,
                  std::unordered_map<std::size_t, std::vector<LetterMask>>& masks) {
    // The three tables run in parallel: position i of a length's bucket is the same word in each,
    // so a change to one must be made to all. The buckets store views, and the words' owner must
    // outlive them.
    for (auto word : sorted_words) {
        by_length[word.size()].push_back(word);
        counts[word.size()].push_back(letter_counts(word));
        masks[word.size()].push_back(letter_mask(word));
    }
}

}  // namespace

// The pointers lead into `rows` itself and hold only while that vector is neither resized nor
// destroyed.
std::vector<const DictionaryTerm*> row_pointers(const std::vector<DictionaryTerm>& rows) {
    std::vector<const DictionaryTerm*> pointers;
    pointers.reserve(rows.size());
    for (const auto& row : rows) pointers.push_back(&row);
    return pointers;
}

LetterCounts letter_counts(std::string_view word) {
    LetterCounts counts{};
    for (char c : word) {
        // Anything but "a" to "z" is passed over, capitals included, and a count stops at 255
        // rather than wrapping to 0.
        if (c >= 'a' && c <= 'z' && counts[static_cast<std::size_t>(c - 'a')] < 255)
            ++counts[static_cast<std::size_t>(c - 'a')];
    }
    return counts;
}

// The sum of the differences letter by letter. An inserted or dropped letter changes it by at most
// 1 and a replaced one by at most 2, so the edit distance is at least half the gap: "statin" and
// "satin" give 1, "satin" and "latin" give 2. The larger count comes first in each subtraction
// because a negative result would wrap in the unsigned sum.
std::size_t letter_count_gap(const LetterCounts& a, const LetterCounts& b) {
    std::size_t gap = 0;
    for (std::size_t i = 0; i < a.size(); ++i) gap += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    return gap;
}

LetterMask letter_mask(std::string_view word) {
    LetterMask mask = 0;
    for (char c : word) {
        // Bit 0 stands for "a" and bit 25 for "z"; repeats leave no trace, so "abba" gives 3.
        if (c >= 'a' && c <= 'z') mask |= LetterMask{1} << (c - 'a');
    }
    return mask;
}

bool keep_row_for_corrections(const DictionaryTerm& row) {
    return is_own_row(row, built_in_edition(row.id));
}

terms::TextPairSet edition_pack_terms_for_rows(TermRows rows) {
    terms::TextPairSet pairs;
    for (const DictionaryTerm* row : rows) add_pack_terms(pairs, *row, built_in_edition(row->id));
    return pairs;
}

terms::TextPairSet edition_pack_terms_for_rows(const std::vector<DictionaryTerm>& rows) {
    return edition_pack_terms_for_rows(row_pointers(rows));
}

void add_user_pairs(TermIndex& index, const terms::TextPairSet& pairs) {
    for (const auto& pair : pairs) {
        index.user_pairs.insert(pair);
        // Only the alternative's words are taken, not the term's: the pair "metro pro lol" and
        // "metoprolol" adds "metro", "pro" and "lol".
        for_each_ascii_word(pair.first, [&](std::string_view w) {
            index.user_pair_words.insert(base::text::ascii_lower(w));
        });
    }
}

bool is_term_word(const TermIndex& index, std::string_view lower_word) {
    // No case folding happens here, so a word with a capital would miss the lowered words add_row
    // stores.
    return index.term_words.contains(lower_word) ||
           (index.listed != nullptr && index.listed->words->term_words.contains(lower_word));
}

bool is_term_or_alternative_word(const TermIndex& index, std::string_view lower_word) {
    return is_term_word(index, lower_word) || index.alternative_words.contains(lower_word) ||
           (index.listed != nullptr && index.listed->words->alternative_words.contains(lower_word));
}

std::optional<std::string_view> vocabulary_display(const TermIndex& index, std::string_view word) {
    // The index's entry wins over the list's, which lets an own row change the display of a listed
    // word. The result is a view, good only while that entry stays unchanged.
    if (auto it = index.vocabulary.find(word); it != index.vocabulary.end()) return it->second;
    if (index.listed != nullptr) return index.listed->words->vocabulary.find(word);
    return std::nullopt;
}

bool in_vocabulary(const TermIndex& index, std::string_view word) {
    return index.vocabulary.contains(word) || in_listed_vocabulary(index, word);
}

bool vocabulary_is_empty(const TermIndex& index) {
    return index.vocabulary.empty() &&
           (index.listed == nullptr || index.listed->words->vocabulary.size() == 0);
}

// Whether some vocabulary word is longer than `word` and begins with it. In byte order such words
// follow the prefix directly, so looking at the first greater word is enough: among "cardiac",
// "cardio" and "cardiology", "cardio" leads to "cardiology". An empty `word` is extended by any
// nonempty vocabulary.
bool vocabulary_extends(const TermIndex& index, std::string_view word) {
    const auto& sorted = index.sorted_vocabulary;
    if (auto next = std::upper_bound(sorted.begin(), sorted.end(), word);
        next != sorted.end() && next->starts_with(word)) {
        return true;
    }
    if (index.listed == nullptr) return false;
    // The list's words lie in byte order: the first after `word` is found by halving.
    const auto& listed = index.listed->words->vocabulary;
    std::size_t low = 0, high = listed.size();
    // Entries before `low` are not greater than `word` and entries from `high` on are; when the
    // two meet, `low` is the first greater entry, or the size if there is none.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (listed.entry(middle).first <= word)
            low = middle + 1;
        else
            high = middle;
    }
    return low < listed.size() && listed.entry(low).first.starts_with(word);
}

std::unique_ptr<TermIndex> build_term_index(const std::vector<DictionaryTerm>& rows) {
    return build_term_index_over(row_pointers(rows));
}

std::unique_ptr<TermIndex> build_term_index_over(TermRows rows, const ListedLayer* listed) {
    auto index = std::make_unique<TermIndex>();
    // The layer is borrowed, not copied, and must outlive the index.
    index->listed = listed;
    // About a word per row: room made once rather than the tables rehashed as they grow.
    index->term_words.reserve(rows.size());
    index->vocabulary.reserve(rows.size());
    // Built-in rows first, so a built-in word is in the vocabulary before any user row. Each
    // row's edition is found once: the pass over tens of thousands of rows is the index's cost.
    terms::TextPairSet pairs;
    std::vector<const DictionaryTerm*> own;
    for (const DictionaryTerm* row : rows) {
        const auto edition = built_in_edition(row->id);
        add_pack_terms(pairs, *row, edition);
        if (is_own_row(*row, edition))
            own.push_back(row);
        else
            add_row(*index, *row, false);
    }
    add_user_pairs(*index, pairs);
    for (const auto* row : own) add_row(*index, *row, true);
    // Gathered only after the last row is in, because these are views of the vocabulary's keys;
    // the sorted list and the buckets keep them.
    std::vector<std::string_view> words;
    words.reserve(index->vocabulary.size());
    for (const auto& [word, display] : index->vocabulary) {
        // A listed word given its own spelling by a row is in this table too, but the layer's
        // buckets already hold it.
        if (!in_listed_vocabulary(*index, word)) words.push_back(word);
    }
    sort_words(words);
    index->sorted_vocabulary = words;
    fill_buckets(words, index->vocabulary_by_length, index->vocabulary_letter_counts,
                 index->vocabulary_letter_masks);
    return index;
}

// Each edition's layer is made at the first request and kept until the program ends, so indexes
// can share the pointer. An edition that is not among the categories, or has no listed words,
// gives null.
const ListedLayer* listed_layer(std::string_view edition) {
    struct Layers {
        std::mutex mutex;
        std::array<std::unique_ptr<ListedLayer>, terms::kEditionCategories.size()> made;
    };
    static Layers layers;
    for (std::size_t list = 0; list < terms::kEditionCategories.size(); ++list) {
        if (terms::kEditionCategories[list] != edition) continue;
        const ListedTermWords* words = built_in_listed_term_words(edition);
        if (words == nullptr) return nullptr;
        // Held while the layer is filled, so a second caller waits and then finds it complete.
        std::lock_guard lock(layers.mutex);
        auto& layer = layers.made[list];
        if (!layer) {
            layer = std::make_unique<ListedLayer>();
            layer->words = words;
            // The list's words are laid out in byte order already.
            std::vector<std::string_view> sorted;
            sorted.reserve(words->vocabulary.size());
            for (std::size_t i = 0; i < words->vocabulary.size(); ++i)
                sorted.push_back(words->vocabulary.entry(i).first);
            fill_buckets(sorted, layer->buckets.by_length, layer->buckets.letter_counts,
                         layer->buckets.letter_masks);
        }
        return layer.get();
    }
    return nullptr;
}

// Switches healthcare mode on and drops the tables and memos worked out on demand; the vocabulary
// and the term words stay as built.
void reset_term_index_builder(TermIndex& index) {
    index.healthcare_mode = true;
    index.phonetic_index.reset();
    index.suffix_memo.clear();
    index.sound_targets.reset();
    index.sound_memo.clear();
    index.sound_rival_memo.clear();
}

const PhoneticEntries& vocabulary_phonetic_index(const TermIndex& index) {
    return index.phonetic_index.get([&] {
        PhoneticEntries built;
        // The list's words come first, in its order, with the keys and counts the build worked out.
        const ListedTermWords* listed = index.listed != nullptr ? index.listed->words : nullptr;
        const std::size_t laid_out = listed != nullptr ? listed->vocabulary.size() : 0;
        built.entries.reserve(laid_out + index.vocabulary.size());
        std::size_t position = 0;
        for_each_vocabulary_word(index, [&](std::string_view word, std::string_view display) {
            if (position < laid_out) {
                // Correct only as long as the listed words are visited first and in list order,
                // since the position alone ties a word to its stored key. With 3 listed words,
                // positions 0 to 2 are read from the list and later words get their keys computed.
                const auto phonetic = listed->phonetics.at(position++);
                built.add({std::string(phonetic.key), word, display, phonetic.profile, false});
                return;
            }
            std::string key = vocabulary_word_key(word);
            const auto profile = sound_class_counts(key);
            built.add({std::move(key), word, display, profile, false});
        });
        return built;
    });
}

const PhoneticEntries& sound_target_index(const TermIndex& index) {
    return index.sound_targets.get([&] {
        // The targets are vocabulary words: their keys are those of the vocabulary's index, whose
        // entries follow the vocabulary's own order, the list's words first. The build marked
        // the list's targets against the embedded drug names, unless a test replaced them.
        const auto& entries = vocabulary_phonetic_index(index).entries;
        const ListedTermWords* listed = index.listed != nullptr ? index.listed->words : nullptr;
        // Zero when the word lists were replaced, so that every entry is tested against the lists
        // now in force instead of the stored marks.
        const std::size_t marked =
            listed != nullptr && !text::phonetic_word_lists_replaced() ? listed->vocabulary.size() : 0;
        PhoneticEntries built;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            // Words under seven bytes are no sound targets, whatever list they are on.
            if (entry.word.size() < 7) continue;
            const bool target =
                i < marked ? listed->phonetics.at(i).sound_target || index.curated_words.contains(entry.word)
                           : index.curated_words.contains(entry.word) ||
                                 (listed != nullptr && listed->curated_words.contains(entry.word)) ||
                                 text::is_drug_name(entry.word);
            if (target) built.add(entry);
        }
        return built;
    });
}

}  // namespace mt::services::correction
