#pragma once
// Phonetic lookup tables: entries with their key and class counts, bucketed by key length, so
// a sound-alike search visits only the buckets of a few key lengths and rejects most entries
// by their eight counters before it computes any key distance.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/correction/phonetic.h"

namespace mt::services::correction {

struct PhoneticEntry {
    std::string key;
    std::string_view word;     // borrowed from the owning word set or index
    std::string_view display;  // the term as written (vocabulary entries only)
    SoundClassCounts profile{};
    bool is_drug = false;      // the word came from the drug-name list (vocabulary index)
};

struct PhoneticEntries {
    std::vector<PhoneticEntry> entries;
    std::unordered_map<std::size_t, std::vector<std::uint32_t>> buckets;  // key length -> entries

    void add(PhoneticEntry entry);
    const std::vector<std::uint32_t>* bucket(std::size_t key_length) const;
};

// How far an entry's class counts lie from the searched key's, in the larger direction: the
// searches skip an entry unless half of this is within their limit.
std::uint32_t profile_gap(const SoundClassCounts& a, const SoundClassCounts& b);

// One per process: every drug name and then every English word of 4 or more letters "a" to "z"
// (a word on both lists once, as a drug name).
const PhoneticEntries& phonetic_word_index();

}  // namespace mt::services::correction
