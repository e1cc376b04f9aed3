#include "correction_fixtures.h"
#include "services/correction/phoneme_distance.h"
#include "services/correction/sound_alikes.h"
#include "services/correction/term_sounds.h"
#include "services/correction/word_sounds.h"

#include <gtest/gtest.h>

namespace mt::services::correction {
namespace {

TEST(PhonemeDistance, AnotherVowelOrVoiceCostsLessThanAnotherConsonant) {
    const struct {
        const char* a;
        const char* b;
        double least;
        double most;
    } cases[] = {
        {"kArvidilAl", "kArvidilAl", 0.0, 0.0},
        {"kArbedilol", "kArvidilAl", 0.9, 1.5},  // b for v, two vowels
        {"kArvidilAl", "kArtidilAl", 1.0, 1.0},  // another consonant
        {"@fEZ@", "afEZ@", 0.2, 0.2},            // schwa for a vowel
        {"@fEZ@", "@bEsi@", 2.0, 3.0},           // "abasia" is not "aphasia"
        {"spY@rn@lakton", "spir@n@laktoun", 0.5, 1.8},
        {"tAmi", "torhmi", 0.8, 1.3},  // an r and an h heard in
    };
    for (const auto& c : cases) {
        const double d = phoneme_distance(c.a, c.b, 10.0);
        EXPECT_GE(d, c.least - 1e-6) << c.a << " " << c.b;
        EXPECT_LE(d, c.most + 1e-6) << c.a << " " << c.b;
    }
    EXPECT_GT(phoneme_distance("kArvidilAl", "zzzzzzzzzz", 2.0), 2.0);
}

TEST(WordSounds, TheLexiconGivesPhonemesAndHowCommonAWordIs) {
    EXPECT_EQ(word_phonemes("car"), "kAr");
    EXPECT_EQ(word_phonemes("a"), "@");  // as a piece of a split term, not the letter's name
    EXPECT_EQ(word_commonness("the"), 1);
    EXPECT_EQ(word_commonness("tuesdays"), 4);  // a name, plural
    EXPECT_EQ(word_commonness("peen"), 3);
    EXPECT_EQ(word_commonness("ktuh"), 0);
    // Pieces no list holds are read by the letter-to-sound rules.
    EXPECT_EQ(word_phonemes("ktuh"), spelled_phonemes("ktuh"));
    EXPECT_EQ(spelled_phonemes("chee"), "Ci");
    EXPECT_EQ(spelled_phonemes("phlox"), "flAks");
    EXPECT_EQ(spelled_phonemes("cite"), "sit");
}

TEST(SoundAlikes, HearsATermInPiecesAndLeavesCorrectTextAlone) {
    testing::expect_fixture_lists();
    const auto index = build_term_index({testing::built_in_row("carvedilol", {}, "healthcare")});
    index->healthcare_mode = true;
    const TermSoundIndex terms({{"carvedilol", "kArvidilAl"},
                                {"spironolactone", "spY@rn@lakton"},
                                {"gastritis", "gastrYtis"},
                                {"gastrotomy", "gastrAt@mi"},
                                {"fluoxetine", "fluAks@tin"},
                                {"syncope", "siNk@pi"}},
                               {{"flu ox a teen", 4}, {"sin copy", 5}, {"gas try", 2}});
    const std::pair<const char*, const char*> cases[] = {
        {"start car bed a lol tomorrow", "start carvedilol tomorrow"},
        {"Spear on oh lack tone was held.", "Spironolactone was held."},
        {"he was seen for gas try tiss today", "he was seen for gastritis today"},
        // no function word is swallowed, though "for gas" sounds nearer
        {"a gas try tiss", "a gastritis"},
        // names, hyphenated words, numbers and punctuation stop a run
        {"seen by Dr Car Bed a lol", "seen by Dr Car Bed a lol"},
        {"car-bed a lol", "car-bed a lol"},
        {"car bed, a lol", "car bed, a lol"},
        // ordinary words in an English phrase stay as said
        {"the car bed was all ready", "the car bed was all ready"},
        {"gas trade is high", "gas trade is high"},
        // a mishearing the list gives is applied where it sounds like its term
        {"take flu ox a teen daily", "take fluoxetine daily"},
        {"episode of sin copy while standing", "episode of syncope while standing"},
        {"the gas try", "the gas try"},
    };
    for (const auto& [heard, expected] : cases) {
        EXPECT_EQ(hear_sound_alikes(*index, terms, heard).value_or(heard), expected) << heard;
    }
}

// A near-spelling is heard as its term, but not the term's plural, nor an adjective's noun.
TEST(SoundAlikes, KeepsTheNumberAndTheClassOfTheWordAsHeard) {
    testing::expect_fixture_lists();
    const auto index = build_term_index({testing::built_in_row("columnella", {}, "healthcare")});
    index->healthcare_mode = true;
    // Each term sounds exactly as the words that must not become it: only their plural and the
    // adjective's ending keep them. The index borrows its phonemes.
    const std::string columnella = word_phonemes("columnellae");
    const std::string embolectomy = word_phonemes("embolik") + word_phonemes("today");
    const TermSoundIndex terms({{"columnella", columnella}, {"embolectomy", embolectomy}});
    const std::pair<const char*, const char*> cases[] = {
        {"the columnela was noted", "the columnella was noted"},
        {"the columnellae were noted", "the columnellae were noted"},
        {"the clot was embolek today", "the clot was embolectomy"},
        {"the clot was embolik today", "the clot was embolik today"},
    };
    for (const auto& [heard, expected] : cases) {
        EXPECT_EQ(hear_sound_alikes(*index, terms, heard).value_or(heard), expected) << heard;
    }
    // The index remembers its answers by the phonemes, the bound and the limit together.
    const std::string heard = word_phonemes("embolek") + word_phonemes("today");
    ASSERT_EQ(terms.nearest(heard, 3.0, 4).size(), 1u);
    EXPECT_TRUE(terms.nearest(heard, 0.1, 4).empty());
    EXPECT_TRUE(terms.nearest(heard, 3.0, 0).empty());
    EXPECT_EQ(terms.nearest(heard, 3.0, 4).front().term->term, "embolectomy");
}

TEST(SoundAlikes, TheEmbeddedTermsAreFoundByTheirSound) {
    const auto& terms = term_sound_index();
    ASSERT_GT(terms.size(), 50'000u);
    const auto near = terms.nearest(
        word_phonemes("car") + word_phonemes("bed") + "@" + word_phonemes("lol"), 2.0, 3);
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(near.front().term->term, "carvedilol");
}

}  // namespace
}  // namespace mt::services::correction
