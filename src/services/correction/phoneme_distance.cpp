#include "services/correction/phoneme_distance.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace mt::services::correction {
namespace {

constexpr std::string_view kVowels = "aAeEiouYWO@";

struct CostTable {
    std::array<std::array<float, 128>, 128> substitute{};
    std::array<float, 128> indel{};
};

CostTable make_costs() {
    CostTable t;
    for (auto& row : t.substitute) row.fill(1.0F);
    t.indel.fill(0.9F);
    for (std::size_t c = 0; c < 128; ++c) t.substitute[c][c] = 0.0F;
    for (char a : kVowels) {
        t.indel[static_cast<unsigned char>(a)] = 0.5F;
        for (char b : kVowels) {
            if (a != b)
                t.substitute[static_cast<unsigned char>(a)][static_cast<unsigned char>(b)] = 0.3F;
        }
    }
    auto pair = [&t](char a, char b, float cost) {
        t.substitute[static_cast<unsigned char>(a)][static_cast<unsigned char>(b)] = cost;
        t.substitute[static_cast<unsigned char>(b)][static_cast<unsigned char>(a)] = cost;
    };
    for (char v : kVowels) pair('@', v, 0.2F);
    pair('@', '@', 0.0F);
    // Voice, place and manner that an engine loses.
    for (auto [a, b] : {std::pair{'p', 'b'},
                        {'t', 'd'},
                        {'k', 'g'},
                        {'f', 'v'},
                        {'s', 'z'},
                        {'S', 'Z'},
                        {'C', 'J'},
                        {'T', 'D'}}) {
        pair(a, b, 0.3F);
    }
    for (auto [a, b] : {std::pair{'m', 'n'},
                        {'n', 'N'},
                        {'s', 'S'},
                        {'C', 'S'},
                        {'J', 'Z'},
                        {'T', 't'},
                        {'D', 'd'},
                        {'T', 'f'},
                        {'k', 'C'},
                        {'J', 'g'},
                        {'s', 'C'},
                        {'z', 'J'}}) {
        pair(a, b, 0.5F);
    }
    for (auto [a, b] : {std::pair{'l', 'r'},
                        {'w', 'v'},
                        {'b', 'v'},
                        {'p', 'f'},
                        {'m', 'N'},
                        {'t', 'C'},
                        {'d', 'J'},
                        {'j', 'i'},
                        {'w', 'u'}}) {
        pair(a, b, 0.6F);
    }
    t.indel[static_cast<unsigned char>('h')] = 0.4F;
    t.indel[static_cast<unsigned char>('j')] = 0.4F;
    t.indel[static_cast<unsigned char>('r')] = 0.5F;
    t.indel[static_cast<unsigned char>('w')] = 0.6F;
    return t;
}

const CostTable& costs() {
    static const CostTable table = make_costs();
    return table;
}

}  // namespace

bool is_phoneme_vowel(char phoneme) { return kVowels.find(phoneme) != std::string_view::npos; }

double phoneme_distance(std::string_view a, std::string_view b, double bound) {
    const auto& t = costs();
    auto code = [](char c) { return static_cast<unsigned char>(c) & 0x7F; };
    thread_local std::vector<float> previous;
    thread_local std::vector<float> current;
    previous.assign(b.size() + 1, 0.0F);
    current.assign(b.size() + 1, 0.0F);
    for (std::size_t j = 1; j <= b.size(); ++j)
        previous[j] = previous[j - 1] + t.indel[code(b[j - 1])];
    for (std::size_t i = 1; i <= a.size(); ++i) {
        const float drop = t.indel[code(a[i - 1])];
        current[0] = previous[0] + drop;
        float row_least = current[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const float swap = previous[j - 1] + t.substitute[code(a[i - 1])][code(b[j - 1])];
            const float removed = previous[j] + drop;
            const float added = current[j - 1] + t.indel[code(b[j - 1])];
            current[j] = std::min({swap, removed, added});
            row_least = std::min(row_least, current[j]);
        }
        if (row_least > bound) return bound + 1.0;
        std::swap(previous, current);
    }
    return previous[b.size()];
}

}  // namespace mt::services::correction
