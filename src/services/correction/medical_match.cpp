#include "services/correction/medical_match.h"

#include "base/text/unicode.h"
#include "services/correction/phonetic.h"
#include "services/correction/snap_word_helpers.h"
#include "services/text/word_lists.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace mt::services::correction {
namespace {

constexpr float kAllowance = 0.0001f;

// A run of everyday words heard for a term must sound this close to it (per key symbol), and
// every other term must sound at least the margin further away.
constexpr float kSoundRunTolerance = 0.17f;
constexpr float kSoundRunMargin = 1.0f;
constexpr std::size_t kSoundRunMinKey = 5;
// Two names spelled within this many edits of each other are forms of one word.
constexpr std::size_t kSameWordEdits = 2;

constexpr std::array<std::string_view, 32> kMedicalSuffixes{
    "itis",  "osis",  "oses",   "oma",   "omas",     "emia",  "uria",   "algia",
    "ectomy", "otomy", "ostomy", "plasty", "scopy",  "graphy", "iasis", "esmus",
    "rrhea", "rrheic", "cephalus", "pathy", "plasia", "penia", "lysis", "ectasis",
    "ectasia", "plegia", "paresis", "phagia", "pnea", "pneic", "trophy", "megaly"};

struct Candidate {
    std::string_view term;
    std::string_view display;
    float distance;
};

bool ends_with_medical_suffix(std::string_view term) {
    return std::any_of(kMedicalSuffixes.begin(), kMedicalSuffixes.end(),
                       [&](std::string_view s) { return term.ends_with(s); });
}

std::size_t window_start(std::size_t length, std::size_t span) { return length > span ? length - span : 0; }

// Calls `visit` with the key length first and then with the lengths one, two, ... apart, up to
// twice `reach` apart, until it returns true; true when it did.
template <class Visit>
bool visit_nearest_lengths(std::size_t length, float reach, Visit&& visit) {
    const auto span = static_cast<std::size_t>(2.0f * reach);
    if (visit(length)) return true;
    for (std::size_t step = 1; step <= span; ++step) {
        if (length >= step && visit(length - step)) return true;
        if (visit(length + step)) return true;
    }
    return false;
}

// Stage 1: the index's terms that sound within reach of the key. Only the best term and the
// terms within `margin` of it decide anything, so once a term is found the search bound shrinks
// to its distance plus the margin; the key lengths nearest the key's own are visited first,
// where the best term usually lies.
std::vector<Candidate> term_candidates(const PhoneticEntries& terms, const std::string& key,
                                       const SoundClassCounts& counts, float reach, float margin) {
    std::vector<Candidate> found;
    float bound = reach;
    visit_nearest_lengths(key.size(), reach, [&](std::size_t length) {
        // Each symbol more or less costs at least half an edit: once a near term has shrunk the
        // bound, the farther lengths hold nothing within it.
        const std::size_t gap = length > key.size() ? length - key.size() : key.size() - length;
        if (static_cast<float>(gap) * 0.5f > bound + 0.0001f) return false;
        const auto* bucket = terms.bucket(length);
        if (bucket == nullptr) return false;
        for (std::size_t k = 0; k < bucket->positions.size(); ++k) {
            if (!profile_within(bucket->profiles[k], counts, bound)) continue;
            const auto& entry = terms.entries[bucket->positions[k]];
            if (auto d = phonetic_distance(key, entry.key, bound)) {
                found.push_back({entry.word, entry.display, *d});
                bound = std::min(bound, *d + margin);
            }
        }
        return false;
    });
    return found;
}

// Whether a term whose key starts as the key's may does lie within `tolerance` of it, by the
// same tests as `term_candidates` over the same key lengths. A match is only ever such a term,
// and most runs and words have none: proving that with the tight bound is far cheaper than
// gathering every candidate within the wider reach the decision needs once a term is near.
bool any_term_within(const PhoneticEntries& terms, const std::string& key, const SoundClassCounts& counts,
                     float tolerance, float reach) {
    return visit_nearest_lengths(key.size(), reach, [&](std::size_t length) {
        const std::size_t gap = length > key.size() ? length - key.size() : key.size() - length;
        if (static_cast<float>(gap) * 0.5f > tolerance + 0.0001f) return false;
        const auto* bucket = terms.bucket_starting(length, key[0]);
        if (bucket == nullptr) return false;
        for (std::size_t k = 0; k < bucket->positions.size(); ++k) {
            if (!profile_within(bucket->profiles[k], counts, tolerance)) continue;
            if (phonetic_distance(key, terms.entries[bucket->positions[k]].key, tolerance)) return true;
        }
        return false;
    });
}

// Stage 2: a drug name or an everyday word that is as likely a reading as the best term. A word
// spelled within two edits of `own_forms` (when given) is a form of that term, not a rival.
bool vocabulary_rival(const TermIndex& index, const std::string& key,
                      const SoundClassCounts& counts, float best, std::string_view own_forms = {}) {
    const float near = best + 0.5f - kAllowance;
    const float strict = best - kAllowance;
    const auto span = static_cast<std::size_t>(2.0f * near);
    const auto& words = phonetic_word_index();
    auto rival_in = [&](const PhoneticEntries& entries, std::size_t length, float limit) {
        const auto* bucket = entries.bucket(length);
        if (bucket == nullptr) return false;
        for (std::size_t k = 0; k < bucket->positions.size(); ++k) {
            if (!profile_within(bucket->profiles[k], counts, limit)) continue;
            const auto& entry = entries.entries[bucket->positions[k]];
            auto d = phonetic_distance(key, entry.key, limit);
            if (d && *d < limit && !in_vocabulary(index, entry.word) &&
                (own_forms.empty() ||
                 !bounded_edit_distance(entry.word, own_forms, kSameWordEdits))) {
                return true;
            }
        }
        return false;
    };
    for (std::size_t length = window_start(key.size(), span); length <= key.size() + span; ++length) {
        const float length_gap = std::abs(static_cast<float>(key.size()) - static_cast<float>(length)) * 0.5f;
        if (rival_in(words.drug_names, length, near)) return true;
        if (strict > 0 && strict > length_gap && rival_in(words.english_words, length, strict)) return true;
    }
    return false;
}

void sort_candidates(std::vector<Candidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         if (a.distance != b.distance) return a.distance < b.distance;
                         return a.term < b.term;
                     });
}

bool first_symbols_agree(const std::string& key, std::string_view term) {
    return key_starts_agree(key, phonetic_key(term));
}

}  // namespace

MatchResult sound_alike_term(const TermIndex& index, std::string_view glued) {
    const std::string key = phonetic_key(glued);
    if (key.size() < kSoundRunMinKey) return {};
    const auto counts = sound_class_counts(key);
    const float tolerance = std::max(kSoundRunTolerance * static_cast<float>(key.size()), 0.6f);
    const auto& targets = sound_target_index(index);
    if (!any_term_within(targets, key, counts, tolerance, tolerance + kSoundRunMargin)) return {};
    auto candidates = term_candidates(targets, key, counts, tolerance + kSoundRunMargin, kSoundRunMargin);
    if (candidates.empty()) return {};
    sort_candidates(candidates);
    const Candidate best = candidates.front();
    if (best.distance > tolerance + kAllowance || !first_symbols_agree(key, best.term)) return {};
    // Another spelling of the same name ("frusemide" beside "furosemide") is no rival reading.
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (candidates[i].distance < best.distance + kSoundRunMargin - kAllowance &&
            !bounded_edit_distance(candidates[i].term, best.term, kSameWordEdits)) {
            return {};
        }
    }
    return {best.distance, std::string(best.display)};
}

bool sound_alike_rival(const TermIndex& index, std::string_view glued, const MatchResult& match) {
    const std::string key = phonetic_key(glued);
    phonetic_word_index();
    return vocabulary_rival(index, key, sound_class_counts(key), match.score,
                            base::text::ascii_lower(*match.term));
}

MatchResult medical_match(const TermIndex& index, std::string_view text, bool joined) {
    const std::string key = phonetic_key(text);
    if (key.empty()) return {};
    const auto counts = sound_class_counts(key);
    const auto& terms = vocabulary_phonetic_index(index);
    phonetic_word_index();

    const float tolerance = std::max(0.17f * static_cast<float>(key.size()), 0.6f);
    const float reach = tolerance + 0.5f;
    if (!any_term_within(terms, key, counts, tolerance, reach)) return {};
    auto candidates = term_candidates(terms, key, counts, reach, 0.5f);
    if (candidates.empty()) return {};
    sort_candidates(candidates);
    const Candidate best = candidates.front();
    if (best.distance > tolerance + kAllowance) return {};

    if (text::is_english_word(best.term)) {
        if (joined || !ends_with_medical_suffix(best.term) || best.term == text) return {};
    } else if (best.term == text) {
        if (joined) return {0.0f, std::string(best.display)};
        return {};
    }
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (candidates[i].distance < best.distance + 0.5f - kAllowance) return {};
    }
    if (vocabulary_rival(index, key, counts, best.distance)) return {};

    const std::size_t longer = std::max(text.size(), best.term.size());
    const auto spelling = bounded_edit_distance(text, best.term, std::max<std::size_t>(longer / 2, 2));
    if (!spelling) return {};
    if (index.user_term_words.contains(best.term) && !snap_verdict(index, text, best.term, *spelling)) return {};
    if (text.find(best.term) != std::string_view::npos || best.term.find(text) != std::string_view::npos ||
        is_negated_form(text, best.term)) {
        return {};
    }
    if (!first_symbols_agree(key, best.term)) return {};
    return {best.distance, std::string(best.display)};
}

bool drug_name_rival(const TermIndex& index, std::string_view word, std::string_view candidate,
                     std::size_t max_distance) {
    if (!index.healthcare_mode && !index.user_term_words.contains(candidate)) return false;
    // Each edit adds or removes at most two of the letters a word holds: the masks' difference
    // rejects most names before any distance, and the vocabulary is asked only of a near one.
    const LetterMask word_mask = letter_mask(word);
    const auto mask_limit = static_cast<int>(2 * max_distance);
    for (const auto& [length, names] : text::drug_names_by_length()) {
        const std::size_t gap = length > word.size() ? length - word.size() : word.size() - length;
        if (gap > max_distance) continue;
        for (std::string_view name : names) {
            if (std::popcount(word_mask ^ letter_mask(name)) > mask_limit) continue;
            if (name == candidate || !bounded_edit_distance(word, name, max_distance)) continue;
            if (!in_vocabulary(index, name)) return true;
        }
    }
    return false;
}

bool snap_verdict(const TermIndex& index, std::string_view word, std::string_view candidate,
                  std::size_t max_distance) {
    terms::TextPair key{std::string(word), std::string(candidate)};
    if (auto known = index.snap_memo.find(key)) return *known;
    bool verdict = true;
    if (is_edition_list_word(word)) {
        verdict = false;
    } else {
        const std::string word_key = phonetic_key(word);
        const auto sound = phonetic_distance(word_key, phonetic_key(candidate), 64.0f);
        if (sound) {
            const auto& by_length = text::english_words_by_length();
            for (std::size_t length = window_start(word.size(), max_distance);
                 length <= word.size() + max_distance && verdict; ++length) {
                auto bucket = by_length.find(length);
                if (bucket == by_length.end()) continue;
                for (std::string_view other : bucket->second) {
                    if (other == candidate || !first_letters_compatible(word, other)) continue;
                    const bool close = bounded_edit_distance(word, other, max_distance).has_value() ||
                                       (other.size() > word.size() && other.size() - word.size() <= max_distance &&
                                        has_letters_in_order(word, other));
                    if (close && phonetic_distance(word_key, phonetic_key(other), *sound + kAllowance)) {
                        verdict = false;
                        break;
                    }
                }
            }
        }
        if (verdict) verdict = !drug_name_rival(index, word, candidate, max_distance);
    }
    index.snap_memo.store(std::move(key), verdict);
    return verdict;
}

}  // namespace mt::services::correction
