/*
 * Builds the word lists' sound-alike index and supplies the cheap tests that spare a search most
 * of its key distances. Each accepted word gets its key and class counts once, and add files it
 * under its key length. profile_within then compares stored counts with those of a searched key.
 */
#include "services/correction/phonetic_index.h"

#include <algorithm>
#include <unordered_set>

namespace mt::services::correction {

// positions[i] and profiles[i] describe the same entry and must grow together. The key's length is
// read before the entry is moved away.
void PhoneticEntries::add(PhoneticEntry entry) {
    auto& bucket = buckets[entry.key.size()];
    bucket.positions.push_back(static_cast<std::uint32_t>(entries.size()));
    bucket.profiles.push_back(entry.profile);
    entries.push_back(std::move(entry));
}

const PhoneticBucket* PhoneticEntries::bucket(std::size_t key_length) const {
    auto it = buckets.find(key_length);
    return it == buckets.end() ? nullptr : &it->second;
}

// Counts of 3 and 1 against 1 and 2 are 2 over and 1 under: the gap is 2, while profile_difference
// gives 3.
std::uint32_t profile_gap(const SoundClassCounts& a, const SoundClassCounts& b) {
    std::uint32_t more = 0, fewer = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] > b[i]) more += a[i] - b[i];
        else fewer += b[i] - a[i];
    }
    return std::max(more, fewer);
}

std::uint32_t profile_difference(const SoundClassCounts& a, const SoundClassCounts& b) {
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) total += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    return total;
}

bool profile_within(const SoundClassCounts& entry, const SoundClassCounts& key, float limit) {
    const float allowed = limit + 0.0001f;
    return allowed >= static_cast<float>(profile_gap(entry, key)) * 0.5f &&
           allowed >= static_cast<float>(profile_difference(entry, key)) * 0.5f;
}

PhoneticWordIndex build_phonetic_word_index(const text::WordListSet& drug_names,
                                            const text::WordListSet& english_words) {
    PhoneticWordIndex built;
    std::unordered_set<std::string_view> seen;
    auto add_words = [&](const text::WordListSet& words, bool is_drug) {
        for (std::string_view word : words) {
            if (word.size() < 4) continue;
            if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
                continue;
            }
            // `seen` spans both lists, so the drug names must be added first for a shared word to
            // stay a drug name.
            if (!seen.insert(word).second) continue;
            std::string key = phonetic_key(word);
            const auto profile = sound_class_counts(key);
            (is_drug ? built.drug_names : built.english_words).add({std::move(key), word, {}, profile, is_drug});
        }
    };
    add_words(drug_names, true);
    add_words(english_words, false);
    return built;
}

}  // namespace mt::services::correction
