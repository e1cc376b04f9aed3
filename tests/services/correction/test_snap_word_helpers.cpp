/*
 * Checks the helpers that decide whether an unknown word may be snapped to a vocabulary term. Some
 * tell real words and their inflections from unknown ones, one searches for the nearest term, and
 * others veto a snap that would change a negation, an ending or a plural. The search is also
 * compared, on random vocabularies, with a plain scan over every word that follows its definition.
 * The made-up "zenpep" words keep most cases clear of real vocabulary.
 */
#include "services/correction/snap_word_helpers.h"

#include <random>

#include <gtest/gtest.h>

#include "correction_fixtures.h"

namespace mt::services::correction {
namespace {

// The rows are local and gone by the time a test uses the index.
std::unique_ptr<TermIndex> index_of(std::initializer_list<const char*> terms) {
    std::vector<DictionaryTerm> rows;
    for (auto t : terms) rows.push_back(testing::user_row(t));
    return build_term_index(rows);
}

class SnapWordHelpers : public ::testing::Test {
protected:
    void SetUp() override { testing::expect_fixture_lists(); }
};

TEST_F(SnapWordHelpers, InflectionSuffixesAndRealWordVariants) {
    // The suffix is what was added to the base word: "hoped" is "hope" with d, while "stopped" and
    // "carried" give "ed" despite the doubled p and the y turned to i.
    const std::pair<const char*, std::optional<std::string_view>> inflections[] = {
        {"stopped", "ed"}, {"carried", "ed"}, {"happily", "ly"}, {"hoped", "d"}, {"reviewed", "ed"},
        {"zenpepix", std::nullopt}, {"organised", std::nullopt},
    };
    for (auto [word, suffix] : inflections) EXPECT_EQ(english_inflection_suffix(word), suffix) << word;
    // An empty suffix still means yes, a real word in another spelling. Only nullopt means no, so
    // callers must test for a value and not for emptiness.
    EXPECT_EQ(is_real_word_variant("organised"), std::string_view());
    EXPECT_EQ(is_real_word_variant("stopped"), "ed");
    EXPECT_EQ(is_real_word_variant("zenpepix"), std::nullopt);
}

TEST_F(SnapWordHelpers, KnownWordsAndSiblingForms) {
    auto index = index_of({"Zenpepation therapy"});
    EXPECT_TRUE(is_known_word(*index, "patient"));
    EXPECT_TRUE(is_known_word(*index, "therapy"));
    EXPECT_FALSE(is_known_word(*index, "therapies"));
    // A plain s is taken off to find "therapy", but "ies" is not turned back into y, which is why
    // "therapies" above is unknown.
    EXPECT_TRUE(is_known_word(*index, "therapys"));
    EXPECT_TRUE(has_known_sibling_form(*index, "zenpepating"));  // zenpep + "ation"
    EXPECT_FALSE(has_known_sibling_form(*index, "zenpep"));
}

TEST_F(SnapWordHelpers, NearestVocabularyWordBoundsAndTies) {
    auto index = index_of({"zenpepixa", "zenpepoxa", "abcdefghij"});
    auto nearest = nearest_vocabulary_word("zenpepiza", *index, 5);  // 9 letters: bound 1
    EXPECT_EQ(nearest.status, NearestTerm::Status::Unique);
    EXPECT_EQ(nearest.word, "zenpepixa");
    // One changed letter leads to "zenpepixa" and one to "zenpepoxa", so neither wins.
    EXPECT_EQ(nearest_vocabulary_word("zenpepaxa", *index, 5).status, NearestTerm::Status::Tie);
    EXPECT_EQ(nearest_vocabulary_word("zenpepqqa", *index, 5).status, NearestTerm::Status::NotFound);
    auto two_edits = nearest_vocabulary_word("abcdefghxx", *index, 5);  // 10 letters: bound 2
    EXPECT_EQ(two_edits.word, "abcdefghij");
    EXPECT_EQ(two_edits.distance, 2u);
    // A longer term that holds the word's letters in order counts by the length difference.
    auto longer = index_of({"zenpepixaa"});
    // The word has 8 letters and so a bound of 1, but the 10-letter term allows 2 by its own
    // length, which the two missing letters just meet.
    EXPECT_EQ(nearest_vocabulary_word("zenppixa", *longer, 5).distance, 2u);
    // A closer word clears a tie.
    auto cleared = index_of({"zenpepixa", "zenpepoxa", "zenpepaxa"});
    // The exact match at distance 0 beats the two words at distance 1, in whatever order they are
    // met.
    EXPECT_EQ(nearest_vocabulary_word("zenpepaxa", *cleared, 5).status, NearestTerm::Status::Unique);
}

// The nearest-word search by its definition: every vocabulary word, with no pre-filter.
NearestTerm nearest_by_every_word(std::string_view word, const TermIndex& index) {
    // One edit is allowed for every five letters, and at least one for short words.
    const auto bound = [](std::size_t length) { return std::max<std::size_t>(1, length / 5); };
    const std::size_t n = word.size(), e = bound(n);
    std::size_t longest = n + e;
    // The candidate's own length sets the bound here, so longer terms can qualify. For 8 letters,
    // length 10 passes (2 extra, bound 2) and 11 fails (3 extra, bound 2), so the longest is 10.
    for (std::size_t length = n + 1; length < 2 * n && length - n <= bound(length); ++length) longest = length;
    NearestTerm best;
    for (const auto& [candidate, display] : index.vocabulary) {
        const std::size_t length = candidate.size();
        // The lower limit is written as a sum because n - length would wrap round in unsigned
        // arithmetic when the candidate is longer.
        if (length + e < n || length > longest || !first_letters_compatible(word, candidate)) continue;
        auto distance = bounded_edit_distance(word, candidate, e);
        if (!distance) {
            // Beyond the ordinary bound, only a longer candidate that contains all the word's
            // letters in order still counts.
            if (length <= n || length - n > bound(length) || !has_letters_in_order(word, candidate)) continue;
            distance = length - n;
        }
        if (best.status == NearestTerm::Status::NotFound || *distance < best.distance) {
            // A strictly closer word also resets the status, which clears a tie found at a greater
            // distance.
            best = {candidate, *distance, NearestTerm::Status::Unique};
        } else if (*distance == best.distance) {
            best.status = NearestTerm::Status::Tie;
        }
    }
    return best;
}

// Over random vocabularies of words from a few letters (so near misses abound, with the
// sound-alike initials) and words a few edits away, the search finds what the definition finds.
TEST_F(SnapWordHelpers, NearestVocabularyWordMatchesEveryWordScan) {
    static constexpr std::string_view kLetters = "aceikfpnost";
    std::mt19937 random(5);
    const auto letter = [&] { return kLetters[random() % kLetters.size()]; };
    for (int round = 0; round < 4; ++round) {
        std::vector<std::string> words;
        std::vector<DictionaryTerm> rows;
        for (int i = 0; i < 300; ++i) {
            std::string w;
            // Lengths run from 6 to 21, so the bounds range from 1 to 4 edits.
            for (std::size_t k = 0, length = 6 + random() % 16; k < length; ++k) w += letter();
            rows.push_back(testing::user_row(w));
            words.push_back(std::move(w));
        }
        const auto index = build_term_index(rows);
        for (int q = 0; q < 400; ++q) {
            std::string word = words[random() % words.size()];
            for (unsigned edits = random() % 5; edits > 0 && word.size() > 2; --edits) {
                // The last position is left out so that the swap below can reach the letter after
                // it.
                const std::size_t at = random() % (word.size() - 1);
                switch (random() % 4) {
                    case 0: word.insert(at, 1, letter()); break;
                    case 1: word.erase(at, 1); break;
                    case 2: word[at] = letter(); break;
                    default: std::swap(word[at], word[at + 1]); break;
                }
            }
            if (word.size() < 2) continue;
            const auto found = nearest_vocabulary_word(word, *index, 5);
            const auto expected = nearest_by_every_word(word, *index);
            ASSERT_EQ(found.status, expected.status) << word;
            // Without a match there is no distance or word worth comparing.
            if (found.status == NearestTerm::Status::NotFound) continue;
            EXPECT_EQ(found.distance, expected.distance) << word;
            // In a tie the word depends on the order of the scan, so only a unique answer has to
            // agree.
            if (found.status == NearestTerm::Status::Unique) EXPECT_EQ(found.word, expected.word) << word;
        }
    }
}

TEST_F(SnapWordHelpers, SnapAllowedAndSuffixAgreement) {
    // A prefix that reverses or shifts the meaning blocks the snap, and so does gaining or losing
    // "ix". A final e may be added, and the first letters must sound alike: c may become k, z may
    // not.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"specific", "nonspecific", false}, {"stable", "unstable", false}, {"tension", "hypotension", false},
        {"zenpep", "zenpepix", false},      {"zenpepix", "zenpep", false}, {"zenpep", "zenpepe", true},
        {"cenpepix", "kenpepix", true},     {"zenpepix", "kenpepix", false},
    };
    for (auto [w, c, ok] : cases) EXPECT_EQ(snap_allowed(w, c), ok) << w << " " << c;
    EXPECT_TRUE(suffixes_agree(std::nullopt, std::nullopt, "x"));
    EXPECT_TRUE(suffixes_agree("ation", "ation", "Zenpepation"));
    // Equal suffixes are not enough; the term as displayed must end that way too.
    EXPECT_FALSE(suffixes_agree("ation", "ation", "zenpepment"));
    EXPECT_TRUE(suffixes_agree("er", std::nullopt, "Zenpepor"));
    // An empty suffix is not the same as none, so it finds no partner here.
    EXPECT_FALSE(suffixes_agree("", std::nullopt, "zenpep"));
    EXPECT_EQ(keep_snap_if_suffixes_agree(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(SnapWordHelpers, PluralSnap) {
    auto index = index_of({"Zenpepix"});
    // The s comes off, "zenpepox" snaps to the term one edit away, and the s goes back on after
    // the term's own capitals.
    EXPECT_EQ(snap_plural_word(*index, "zenpepoxs"), "Zenpepixs");
    EXPECT_EQ(snap_plural_word(*index, "zenpepoxes"), std::nullopt);  // «zenpepoxe» is two edits away
    EXPECT_EQ(snap_plural_word(*index, "metformins"), std::nullopt);  // a drug name
    EXPECT_EQ(snap_plural_word(*index, "zenpeps"), std::nullopt);     // stem too short
    auto plural_term = index_of({"Zenpepixs"});
    EXPECT_EQ(snap_plural_word(*plural_term, "zenpepoxs"), std::nullopt);
}

TEST_F(SnapWordHelpers, EditionListWords) {
    // Lookup is by exact lowercase, so the caller must fold case first. A plain "s" or "es" is
    // taken off, but "ies" is not turned back into y.
    EXPECT_TRUE(is_edition_list_word("metatarsalgia"));
    EXPECT_FALSE(is_edition_list_word("osteotomies"));
    EXPECT_TRUE(is_edition_list_word("osteotomys"));
    EXPECT_TRUE(is_edition_list_word("cholecystectomyes"));
    EXPECT_FALSE(is_edition_list_word("Metatarsalgia"));
}

}  // namespace
}  // namespace mt::services::correction
