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
#include "services/text/word_list_text.h"

namespace mt::services::correction {

struct PhoneticEntry {
    std::string key;
    std::string_view word;     // borrowed from the owning word set or index
    std::string_view display;  // the term as written (vocabulary entries only)
    SoundClassCounts profile{};
    bool is_drug = false;      // the word came from the drug-name list (vocabulary index)
};

// The entries of one key length, with their class counts side by side so the pre-filter runs
// over a compact array.
struct PhoneticBucket {
    std::vector<std::uint32_t> positions;
    std::vector<SoundClassCounts> profiles;
};

struct PhoneticEntries {
    std::vector<PhoneticEntry> entries;
    std::unordered_map<std::size_t, PhoneticBucket> buckets;  // key length -> entries

    void add(PhoneticEntry entry);
    const PhoneticBucket* bucket(std::size_t key_length) const;
};

// The drug names and the English words, apart, since a search takes English words only for
// some key lengths.
struct PhoneticWordIndex {
    PhoneticEntries drug_names;
    PhoneticEntries english_words;
};

// How far an entry's class counts lie from the searched key's, in the larger direction: the
// searches skip an entry unless half of this is within their limit.
std::uint32_t profile_gap(const SoundClassCounts& a, const SoundClassCounts& b);

// The class counts' total difference. Every symbol inserted or deleted costs at least 0.5 and
// moves it by one, and every substitution across classes costs 1.0 and moves it by two (the
// cheaper substitutions stay within a class), so half of it is a lower bound of the phonetic
// distance: an entry beyond the limit by it is beyond the limit by the distance too.
std::uint32_t profile_difference(const SoundClassCounts& a, const SoundClassCounts& b);

// Whether an entry with these class counts may lie within `limit` of the key: both the
// searches' own test and the lower bound above.
bool profile_within(const SoundClassCounts& entry, const SoundClassCounts& key, float limit);

// Every drug name and then every English word of 4 or more letters "a" to "z" (a word on both
// lists once, as a drug name), each list in the order of its set.
PhoneticWordIndex build_phonetic_word_index(const text::WordListSet& drug_names,
                                            const text::WordListSet& english_words);

// One per process, over the embedded lists: the table the build made with the builder above
// (phonetic_word_table.h), read at the first use.
const PhoneticWordIndex& phonetic_word_index();

}  // namespace mt::services::correction
