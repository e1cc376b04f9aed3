#include "services/correction/term_sounds.h"

#include "embedded/term_phonemes.h"
#include "services/correction/phoneme_distance.h"
#include "services/correction/tab_lines.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mt::services::correction {
namespace {

char consonant_class(char phoneme) {
    switch (phoneme) {
        case 'p':
        case 'b':
            return 'P';
        case 't':
        case 'd':
            return 'T';
        case 'k':
        case 'g':
            return 'K';
        case 'f':
        case 'v':
        case 'T':
        case 'D':
            return 'F';
        case 's':
        case 'z':
            return 'S';
        case 'S':
        case 'Z':
        case 'C':
        case 'J':
            return 'X';
        case 'm':
        case 'n':
        case 'N':
            return 'N';
        case 'l':
            return 'L';
        case 'r':
            return 'R';
        case 'w':
            return 'W';
        default:
            return '\0';
    }
}

std::string outline(std::string_view phonemes) {
    std::string out;
    for (std::size_t i = 0; i < phonemes.size(); ++i) {
        const char c = phonemes[i];
        if (c == 'r' && i > 0 && is_phoneme_vowel(phonemes[i - 1])) continue;
        const char folded = consonant_class(c);
        if (folded != '\0' && (out.empty() || out.back() != folded)) out += folded;
    }
    return out;
}

std::uint64_t key_of(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// An outline shorter than this stands for itself only: with a consonant left out it would
// match a good part of the list, and every match is measured.
constexpr std::size_t kShortestOutlineWithGaps = 4;

// The outline and the outlines with one consonant left out.
template <typename Visit>
void outline_keys(std::string_view phonemes, Visit visit) {
    const std::string whole = outline(phonemes);
    visit(key_of(whole));
    if (whole.size() < kShortestOutlineWithGaps) return;
    std::string shorter;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && whole[i] == whole[i - 1]) continue;
        shorter = whole;
        shorter.erase(i, 1);
        visit(key_of(shorter));
    }
}

struct EmbeddedTerms {
    std::vector<TermSound> terms;
    std::vector<std::pair<std::string_view, std::uint32_t>> listed;
};

EmbeddedTerms embedded_terms() {
    EmbeddedTerms embedded;
    auto& terms = embedded.terms;
    const std::string_view text = embedded::term_phonemes();
    for_each_tab_line(text, [&](std::string_view term, std::string_view rest) {
        const auto second = rest.find('\t');
        const auto id = static_cast<std::uint32_t>(terms.size());
        terms.push_back({term, rest.substr(0, second)});
        if (second == std::string_view::npos) return;
        std::string_view alternatives = rest.substr(second + 1);
        while (!alternatives.empty()) {
            const auto bar = alternatives.find('|');
            embedded.listed.emplace_back(alternatives.substr(0, bar), id);
            alternatives =
                bar == std::string_view::npos ? std::string_view() : alternatives.substr(bar + 1);
        }
    });
    return embedded;
}

}  // namespace

TermSoundIndex::TermSoundIndex(std::vector<TermSound> terms,
                               std::vector<std::pair<std::string_view, std::uint32_t>> listed)
    : terms_(std::move(terms)), listed_(std::move(listed)) {
    std::sort(listed_.begin(), listed_.end());
    keys_.reserve(terms_.size() * 8);
    for (std::uint32_t id = 0; id < terms_.size(); ++id) {
        outline_keys(terms_[id].phonemes, [&](std::uint64_t key) { keys_.emplace_back(key, id); });
    }
    std::sort(keys_.begin(), keys_.end());
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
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
    outline_keys(phonemes, [&](std::uint64_t key) {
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

const TermSoundIndex& term_sound_index() {
    static const TermSoundIndex index = [] {
        auto embedded = embedded_terms();
        return TermSoundIndex(std::move(embedded.terms), std::move(embedded.listed));
    }();
    return index;
}

}  // namespace mt::services::correction
