/*
 * Pins down the sound and spelling measures used to compare words: keys made from letters,
 * weighted distance between keys, plain edit distance, and the cheap tests on first letters and
 * prefixes. Hand-picked cases fix the exact costs and edge cases. The two bounded distances are
 * also run on thousands of random pairs, one against itself with a huge bound and the other
 * against a full-table version written here. Those runs guard the shortcuts, since stopping early
 * may save work but must not change an answer.
 */
#include "services/correction/phonetic.h"
#include "services/correction/phonetic_index.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace mt::services::correction {
namespace {

// Vowels become capital symbols and silent letters vanish: "phlegm" gives f, l, E, g, m. A "ch" is
// read as k, so "church" is "kUrk", and text without letters gives an empty key.
TEST(PhoneticKey, FollowsTheLetterRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"phlegm", "flEgm"}, {"knee", "nE"},     {"xray", "srA"},      {"x", "s"},
        {"12 -- !", ""},     {"ea", "E"},        {"the", "TE"},        {"page", "pAJ"},
        {"judge", "JUj"},    {"church", "kUrk"}, {"science", "sIns"},  {"schism", "skIsm"},
        {"success", "sUksEs"}, {"laugh", "lA"},  {"wheat", "Et"},      {"Hepatitis", "hEpAtItIs"},
        {"nation", "nASIn"}, {"yes", "yEs"},     {"gnome", "nOm"},     {"sign", "sIn"},
    };
    for (auto [text, key] : cases) EXPECT_EQ(phonetic_key(text), key) << text;
}

TEST(SoundClassCounts, CountsEachClass) {
    // The two t's land in slot 1 and the four vowels in slot 6; the slots add up to the key's nine
    // symbols.
    EXPECT_EQ(sound_class_counts("hEpAtItIs"), (SoundClassCounts{1, 2, 1, 0, 0, 0, 4, 1}));
    EXPECT_EQ(sound_class_counts(""), SoundClassCounts{});
    // Counts stop at 255. A byte that wrapped round would show 300 as 44.
    EXPECT_EQ(sound_class_counts(std::string(300, 'r'))[5], 255);
}

TEST(PhoneticDistance, WeighsSymbols) {
    struct Case {
        const char* a;
        const char* b;
        float bound;
        std::optional<float> expected;
    };
    // A voiced and unvoiced pair costs 0.5, a change of vowel 0.3, a dropped consonant 1 and a
    // dropped h 0.5. The same b and p give no value once the bound is 0.4.
    const Case cases[] = {
        {"sIns", "sIns", 1.0f, 0.0f}, {"b", "p", 1.0f, 0.5f},   {"A", "E", 1.0f, 0.3f},
        {"k", "", 2.0f, 1.0f},        {"h", "", 2.0f, 0.5f},    {"b", "p", 0.4f, std::nullopt},
        {"kAt", "dOg", 0.9f, std::nullopt}, {"mEtfOrmIn", "mEtfOrmAn", 1.0f, 0.3f},
    };
    for (const auto& c : cases) {
        auto d = phonetic_distance(c.a, c.b, c.bound);
        ASSERT_EQ(d.has_value(), c.expected.has_value()) << c.a << " " << c.b;
        if (d) {
            EXPECT_NEAR(*d, *c.expected, 1e-5) << c.a << " " << c.b;
        }
    }
    // Long keys leave the fixed scratch area and give the same answer.
    const std::string long_a(100, 'k'), long_b = std::string(99, 'k') + "g";
    EXPECT_NEAR(*phonetic_distance(long_a, long_b, 1.0f), 0.5f, 1e-5);
}

// Stopping early, by the rows' cells or by the rests' difference in length, changes no answer:
// within the bound it is the unbounded distance, beyond it nothing.
TEST(PhoneticDistance, StoppingEarlyAgreesWithTheUnboundedDistance) {
    const std::string symbols = "AEIOUbpdtkgfvmnlrsSJThwy";
    // The fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 random(78);
    auto key = [&] {
        // Lengths run from 0 to 14, so empty keys take part too.
        std::string k(random() % 15, ' ');
        for (char& c : k) c = symbols[random() % symbols.size()];
        return k;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string a = key();
        // Every third round b starts with half of a, which brings close pairs; two unrelated keys
        // would mostly lie beyond the bound.
        const std::string b = round % 3 == 0 ? a.substr(0, a.size() / 2) + key() : key();
        const float bound = 0.5f * static_cast<float>(random() % 10);
        // Keys this short stay far below 1000, so there is a value to dereference.
        const float full = *phonetic_distance(a, b, 1000.0f);
        const auto bounded = phonetic_distance(a, b, bound);
        // The small slack keeps a sum of float costs that lands on the bound from being counted as
        // beyond it.
        ASSERT_EQ(bounded.has_value(), full <= bound + 0.0001f) << a << " " << b << " " << bound;
        if (bounded) {
            // Exact equality is meant here: the early stop must not alter the sums themselves.
            ASSERT_EQ(*bounded, full) << a << " " << b;
        }
    }
}

// The entries apart by length and first key symbol: the capital symbols share one group, every
// other symbol is a group of its own.
TEST(PhoneticEntries, GroupsEachLengthByTheKeysFirstSymbol) {
    PhoneticEntries entries;
    for (const char* k : {"fAks", "fOks", "pAks", "AnIs", "JUks", "fAk"}) entries.add({k, k, k, sound_class_counts(k)});
    auto words = [&](std::size_t length, char first) {
        std::vector<std::string> found;
        // A length and symbol with no entries may have no bucket at all, which reads as an empty
        // list.
        if (const auto* bucket = entries.bucket_starting(length, first)) {
            for (auto position : bucket->positions) found.emplace_back(entries.entries[position].key);
        }
        return found;
    };
    EXPECT_EQ(words(4, 'f'), (std::vector<std::string>{"fAks", "fOks"}));
    EXPECT_EQ(words(4, 'p'), (std::vector<std::string>{"pAks"}));
    // Asking for E finds keys that start with A and J, since the bucket stands for all capitals
    // and not for one symbol.
    EXPECT_EQ(words(4, 'E'), (std::vector<std::string>{"AnIs", "JUks"}));
    EXPECT_EQ(words(3, 'f'), (std::vector<std::string>{"fAk"}));
    EXPECT_TRUE(words(4, 'b').empty());
    EXPECT_TRUE(key_starts_agree("Eks", "JAm"));
    EXPECT_TRUE(key_starts_agree("fEks", "fAm"));
    EXPECT_FALSE(key_starts_agree("fEks", "pAm"));
    EXPECT_FALSE(key_starts_agree("fEks", ""));
}

// The bound is inclusive: "kitten" and "sitting" are 3 apart, found at bound 3 and not at 2. A
// swap of neighbours counts as one edit, and a length difference above the bound already rules a
// pair out.
TEST(BoundedEditDistance, CountsTranspositionsAndStopsAtTheBound) {
    EXPECT_EQ(bounded_edit_distance("abc", "acb", 2), 1u);
    EXPECT_EQ(bounded_edit_distance("abc", "abcd", 0), std::nullopt);
    EXPECT_EQ(bounded_edit_distance("a", "abcdef", 3), std::nullopt);
    EXPECT_EQ(bounded_edit_distance("", "abc", 3), 3u);
    EXPECT_EQ(bounded_edit_distance("kitten", "sitting", 3), 3u);
    EXPECT_EQ(bounded_edit_distance("kitten", "sitting", 2), std::nullopt);
    EXPECT_EQ(bounded_edit_distance("metforman", "metformin", kUnbounded), 1u);
    // Swapping to "ac" and then putting b between the two would take only 2 edits, but swapped
    // letters may not be edited again.
    EXPECT_EQ(bounded_edit_distance("ca", "abc", kUnbounded), 3u);  // no second edit of a swap
}

// The plain full-table distance, for comparing with the banded, early-stopping one.
std::size_t reference_distance(const std::string& a, const std::string& b) {
    // Cell d[i][j] is the distance between the first i letters of a and the first j of b; the
    // extra row and column stand for empty prefixes.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // When the last two letters are crossed, one swap extends the answer from before both
            // of them. The checks on i and j keep the indexes from going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

TEST(BoundedEditDistance, AgreesWithTheFullTable) {
    std::mt19937 random(7);
    auto word = [&] {
        std::string w(random() % 14, 'a');
        // Only four letters are used, so matches and swapped neighbours turn up often.
        for (char& c : w) c = static_cast<char>('a' + random() % 4);
        return w;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string a = word(), b = word();
        const std::size_t bound = random() % 6;
        const std::size_t full = reference_distance(a, b);
        const auto banded = bounded_edit_distance(a, b, bound);
        if (full <= bound) {
            EXPECT_EQ(banded, full) << a << " " << b << " " << bound;
        } else {
            EXPECT_EQ(banded, std::nullopt) << a << " " << b << " " << bound;
        }
        EXPECT_EQ(bounded_edit_distance(a, b, kUnbounded), full);
    }
}

TEST(FirstLettersCompatible, AcceptsSoundAlikeInitials) {
    // The relation is not transitive: c goes with both k and s, but k does not go with s. Any two
    // of the vowels tried agree, y does not count as one, and an empty word fits no letter.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"cat", "kat", true},      {"cell", "sell", true},  {"kite", "site", false},
        {"apple", "orange", true}, {"yes", "apple", false}, {"fone", "phone", true},
        {"", "a", false},          {"élan", "élite", true}, {"kat", "sat", false},
    };
    for (auto [a, b, ok] : cases) EXPECT_EQ(first_letters_compatible(a, b), ok) << a << " " << b;
}

TEST(IsNegatedForm, IsPurelyTextual) {
    EXPECT_TRUE(is_negated_form("nonspecific", "specific"));
    EXPECT_TRUE(is_negated_form("typical", "atypical"));
    // "Insert" is no negation of "sert", but only the prefix is looked at, not the meaning.
    EXPECT_TRUE(is_negated_form("insert", "sert"));
    EXPECT_FALSE(is_negated_form("specific", "specific"));
    // Taking "un" away leaves "stable", so the rest must equal the other word in full.
    EXPECT_FALSE(is_negated_form("unstable", "table"));
}

}  // namespace
}  // namespace mt::services::correction
