#include "services/correction/term_sounds.h"

#include "base/logging.h"
#include "embedded/term_phonemes.h"
#include "embedded/term_sound_key_table.h"
#include "services/correction/phoneme_distance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace mt::services::correction {

TermSoundIndex::TermSoundIndex(std::vector<TermSound> terms,
                               std::vector<std::pair<std::string_view, std::uint32_t>> listed)
    : terms_(std::move(terms)), keys_(build_term_sound_keys(terms_)), listed_(std::move(listed)) {
    std::sort(listed_.begin(), listed_.end());
}

TermSoundIndex::TermSoundIndex(TermSoundKeys keys, std::vector<TermSound> terms,
                               std::vector<std::pair<std::string_view, std::uint32_t>> listed)
    : terms_(std::move(terms)), keys_(std::move(keys)), listed_(std::move(listed)) {
    std::sort(listed_.begin(), listed_.end());
}

std::vector<NearTerm> TermSoundIndex::nearest(std::string_view phonemes, double bound,
                                              std::size_t limit) const {
    std::string key(phonemes);
    key.append(reinterpret_cast<const char*>(&bound), sizeof bound);
    key.append(reinterpret_cast<const char*>(&limit), sizeof limit);
    if (auto known = nearest_memo_.find(key)) return std::move(*known);
    auto near = search(phonemes, bound, limit);
    nearest_memo_.store(std::move(key), near);
    return near;
}

std::vector<NearTerm> TermSoundIndex::search(std::string_view phonemes, double bound,
                                             std::size_t limit) const {
    // Each term is measured once though several of its keys match: a term's mark is the number
    // of the search that measured it last.
    thread_local std::vector<std::uint32_t> measured_in;
    thread_local std::uint32_t search = 0;
    if (measured_in.size() != terms_.size() || ++search == 0) {
        measured_in.assign(terms_.size(), 0);
        search = 1;
    }
    std::vector<NearTerm> near;
    for_each_outline_key(phonemes, [&](std::uint64_t key) {
        auto it = std::lower_bound(keys_.begin(), keys_.end(), std::pair{key, std::uint32_t{0}});
        for (; it != keys_.end() && it->first == key; ++it) {
            if (measured_in[it->second] == search) continue;
            measured_in[it->second] = search;
            const auto& term = terms_[it->second];
            // Every phoneme more or less costs at least 0.4 (an h or a j).
            const double length_gap = 0.4 * std::abs(static_cast<double>(term.phonemes.size()) -
                                                     static_cast<double>(phonemes.size()));
            if (length_gap > bound) continue;
            const double distance = phoneme_distance(phonemes, term.phonemes, bound);
            if (distance <= bound) near.push_back({&term, distance});
        }
    });
    std::sort(near.begin(), near.end(), [](const NearTerm& a, const NearTerm& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.term->term < b.term->term;
    });
    if (near.size() > limit) near.resize(limit);
    return near;
}

const TermSound* TermSoundIndex::listed_mishearing(std::string_view lower_words) const {
    const auto it = std::lower_bound(
        listed_.begin(), listed_.end(), lower_words,
        [](const auto& entry, std::string_view words) { return entry.first < words; });
    return it != listed_.end() && it->first == lower_words ? &terms_[it->second] : nullptr;
}

TermSoundSources built_in_term_sound_sources() {
    return {embedded::term_phonemes(), embedded::term_sound_key_table()};
}

const TermSoundIndex& term_sound_index() {
    static const TermSoundIndex index = [] {
        const auto sources = built_in_term_sound_sources();
        auto list = parse_term_sound_list(sources.phonemes);
        auto keys = read_term_sound_key_table(sources.key_table, list.terms.size());
        if (!keys) {
            // Written by this build beside the code that reads it: nothing to hear terms by without it.
            log::error("marrowtindle_lib::correction", "The built-in term sound key table does not read: {}",
                       keys.error());
            std::abort();
        }
        return TermSoundIndex(std::move(*keys), std::move(list.terms), std::move(list.listed));
    }();
    return index;
}

}  // namespace mt::services::correction
