#include "services/correction/phonetic_index.h"

#include <algorithm>
#include <unordered_set>

#include "services/text/word_lists.h"

namespace mt::services::correction {

void PhoneticEntries::add(PhoneticEntry entry) {
    buckets[entry.key.size()].push_back(static_cast<std::uint32_t>(entries.size()));
    entries.push_back(std::move(entry));
}

const std::vector<std::uint32_t>* PhoneticEntries::bucket(std::size_t key_length) const {
    auto it = buckets.find(key_length);
    return it == buckets.end() ? nullptr : &it->second;
}

std::uint32_t profile_gap(const SoundClassCounts& a, const SoundClassCounts& b) {
    std::uint32_t more = 0, fewer = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] > b[i]) more += a[i] - b[i];
        else fewer += b[i] - a[i];
    }
    return std::max(more, fewer);
}

const PhoneticEntries& phonetic_word_index() {
    static const PhoneticEntries index = [] {
        PhoneticEntries built;
        std::unordered_set<std::string_view> seen;
        auto add_words = [&](const text::WordListSet& words, bool is_drug) {
            for (std::string_view word : words) {
                if (word.size() < 4) continue;
                if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
                    continue;
                }
                if (!seen.insert(word).second) continue;
                std::string key = phonetic_key(word);
                const auto profile = sound_class_counts(key);
                built.add({std::move(key), word, {}, profile, is_drug});
            }
        };
        add_words(text::load_drug_names(), true);
        add_words(text::load_english_words(), false);
        return built;
    }();
    return index;
}

}  // namespace mt::services::correction
