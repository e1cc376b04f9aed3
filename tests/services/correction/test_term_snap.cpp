#include "services/correction/term_snap.h"

#include <gtest/gtest.h>

#include "correction_fixtures.h"
#include "services/correction/medical_match.h"
#include "services/database/term_ids.h"

namespace mt::services::correction {
namespace {

using testing::user_row;

DictionaryTerm built_in(std::string t) { return testing::built_in_row(std::move(t)); }

std::unique_ptr<TermIndex> healthcare_index(std::vector<DictionaryTerm> rows) {
    auto index = build_term_index(rows);
    reset_term_index_builder(*index);
    return index;
}

class TermSnap : public ::testing::Test {
protected:
    void SetUp() override { testing::expect_fixture_lists(); }
};

TEST_F(TermSnap, SnapsNearMissesToDictionaryTerms) {
    auto index = build_term_index({user_row("Zenpepix"), built_in("Lachman test"), built_in("metatarsalgia"),
                                   user_row("Statinol")});
    struct Case {
        const char* text;
        bool extended;
        const char* expected;
    };
    const Case cases[] = {
        {"take zenpepox daily", true, "take Zenpepix daily"},
        {"take ZENPEPOX daily", true, "take ZENPEPIX daily"},
        {"take zenpepox daily", false, "take zenpepox daily"},  // a user term needs the full verdict
        {"Metatarsalja noted", false, "Metatarsalgia noted"},
        {"positive lachmen sign", false, "positive lachman sign"},
        {"statins and cannulation", true, "statins and cannulation"},
        {"zenpe and patient", true, "zenpe and patient"},
        {"metformin", true, "metformin"},
        {"no letters 123 !", true, "no letters 123 !"},
        {"capZenpepox stays", true, "capZenpepox stays"},
    };
    for (const auto& c : cases) EXPECT_EQ(snap_terms(*index, c.text, c.extended), c.expected) << c.text;
}

TEST_F(TermSnap, EmptyDictionaryLeavesTextUnchanged) {
    auto index = healthcare_index({});
    EXPECT_EQ(snap_terms(*index, "echo cardiogram and kolesistektomy", true), "echo cardiogram and kolesistektomy");
}

TEST_F(TermSnap, JoinsWordsHeardApartOnlyInHealthcare) {
    auto healthcare = healthcare_index({built_in("echocardiogram"), built_in("cholecystectomy")});
    auto general = build_term_index({built_in("echocardiogram")});
    const std::tuple<const TermIndex*, const char*, bool, const char*> cases[] = {
        {healthcare.get(), "an echo cardiogram showed", true, "an echocardiogram showed"},
        {healthcare.get(), "Echo cardiogram showed", true, "Echocardiogram showed"},
        {healthcare.get(), "an echo cardiogram' showed", true, "an echocardiogram showed"},
        {healthcare.get(), "an echo cardiogram's result", true, "an echo cardiogram's result"},
        {healthcare.get(), "an echo cardiogram showed", false, "an echo cardiogram showed"},
        {general.get(), "an echo cardiogram showed", true, "an echo cardiogram showed"},
        {healthcare.get(), "an echo-cardiogram", true, "an echo-cardiogram"},
    };
    for (auto [index, text, extended, expected] : cases) {
        EXPECT_EQ(snap_terms(*index, text, extended), expected) << text;
    }
}

// Before, each fragment of a split term was snapped alone to its nearest list word: "ome
// prazole" became "ome pyrazole" and "colono scopy" became "colony scopy".
TEST_F(TermSnap, JoinsFragmentsThatSpellAListTerm) {
    auto index = healthcare_index({built_in("omeprazole"), built_in("pyrazole"), built_in("colonoscopy"),
                                   built_in("colony"), built_in("atrial fibrillation"), built_in("enalapril"),
                                   built_in("enalaprilat")});
    const std::pair<const char*, const char*> cases[] = {
        {"take ome prazole before breakfast", "take omeprazole before breakfast"},
        {"she is due for a colono scopy", "she is due for a colonoscopy"},
        {"Colono scopy was normal", "Colonoscopy was normal"},
        {"we started a trial of rest", "we started a trial of rest"},  // real words stay apart
        {"continue enalapril at the same dose", "continue enalapril at the same dose"},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(snap_terms(*index, text, true), expected) << text;
}

// Before, a weekday, which the English list does not hold, went to the medical fallback:
// "on tuesday" became "on testae".
TEST_F(TermSnap, LeavesDayAndMonthNamesAlone) {
    auto index = healthcare_index({built_in("testae"), built_in("augustine")});
    EXPECT_EQ(snap_terms(*index, "the meeting is on tuesday at three", true), "the meeting is on tuesday at three");
    EXPECT_EQ(snap_terms(*index, "seen in august", true), "seen in august");
}

TEST_F(TermSnap, MedicalFallbackNeedsAFreeStandingWord) {
    auto index = healthcare_index({built_in("cholecystectomy")});
    const auto match = medical_match_cached(*index, "kolesistektomy", false);
    ASSERT_TRUE(match.term);
    EXPECT_EQ(*match.term, "cholecystectomy");
    EXPECT_EQ(snap_terms(*index, "planned kolesistektomy. Next", true), "planned cholecystectomy. Next");
    EXPECT_EQ(snap_terms(*index, "see kolesistektomy.com now", true), "see kolesistektomy.com now");
    EXPECT_EQ(snap_terms(*index, "planned kolesistektomy", false), "planned kolesistektomy");

    // A word of exactly six letters never reaches the fallback, however well it matches.
    auto dyspnea = healthcare_index({built_in("dyspnea")});
    ASSERT_EQ(medical_match_cached(*dyspnea, "dispne", false).term, "dyspnea");
    EXPECT_EQ(snap_terms(*dyspnea, "short dispne today", true), "short dispne today");
}

// Before, correct words no list spells out went to the nearest list word: "foraminotomies"
// became "foraminotomy", "Hawkins sign" "Haskins sign", "a gastroc soleus" "agastric soleus".
TEST_F(TermSnap, LeavesCorrectClinicalWordsAlone) {
    auto index = healthcare_index(
        {built_in("foraminotomy"), built_in("basocervical"), built_in("cervical"),
         built_in("haskins"), built_in("kyphos"), built_in("weidel"), built_in("agastric"),
         built_in("gastrocnemius"), built_in("coruscation"), built_in("cortical")});
    const char* sentences[] = {
        "bilateral foraminotomies were done",  // an inflection of a term
        "a displaced basicervical fracture",   // a combining form and a listed word
        "cortication of the fragment",         // a sibling form of a listed word
        "The Hawkins sign is positive",        // a name inside a sentence
        "augmentation with a Kyphon balloon",  // a product
        "the Waddell's signs are absent",      // a possessive
        "a gastroc soleus fascia recession",   // a clipped term, not glued to the article
    };
    for (const char* text : sentences) EXPECT_EQ(snap_terms(*index, text, true), text);
    // Misheard forms that are none of these are still corrected, at a sentence's start too.
    EXPECT_EQ(snap_terms(*index, "Kyphoz was seen", true), "Kyphos was seen");
    EXPECT_EQ(snap_terms(*index, "the haskinz sign", true), "the haskins sign");
}

TEST_F(TermSnap, HearsATermInARunOfEverydayWords) {
    auto index = healthcare_index({built_in("carvedilol"), built_in("lisinopril")});
    const std::pair<const char*, const char*> cases[] = {
        {"hold car bed a lol tonight", "hold carvedilol tonight"},
        {"Car bed a lol was held", "Carvedilol was held"},
        {"start of lie sin oh pril today",
         "start of lisinopril today"},  // "of" stays with the sentence
        {"hold car bed ill all tonight",
         "hold car bed ill all tonight"},  // ordinary words read as they are
        {"hold Car Bed a lol tonight", "hold Car Bed a lol tonight"},  // names
        {"hold car-bed a lol tonight", "hold car-bed a lol tonight"},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(snap_terms(*index, text, true), expected) << text;
    // The ordinary words do sound like the term: only their reading keeps them.
    const auto ordinary = sound_alike_term(*index, "carbedillall");
    EXPECT_EQ(ordinary.term, "carvedilol");
    EXPECT_FALSE(sound_alike_rival(*index, "carbedillall", ordinary));
    EXPECT_EQ(snap_terms(*index, "hold car bed a lol tonight", false),
              "hold car bed a lol tonight");

    // Two terms that sound alike: the run is clearly neither.
    auto rivals = healthcare_index({built_in("carvedilol"), built_in("kharvedylol")});
    EXPECT_EQ(snap_terms(*rivals, "hold car bed a lol tonight", true),
              "hold car bed a lol tonight");
}

// A brand of the list in lower case is what was said, not a syllable of a term heard over it.
TEST_F(TermSnap, HearsNoTermOverABrandOfTheList) {
    auto plain = healthcare_index({built_in("carvedilol")});
    auto with_brand = healthcare_index({built_in("carvedilol"), built_in("Carbed")});
    EXPECT_EQ(snap_terms(*plain, "hold carbed a lol tonight", true), "hold carvedilol tonight");
    EXPECT_EQ(snap_terms(*with_brand, "hold carbed a lol tonight", true), "hold carbed a lol tonight");
}

// Before, a run inside a longer split was written as the shorter term it sounds like on its
// own: "dex meth il fen a date" became "dex methylphenidate".
TEST_F(TermSnap, HearsNoShorterTermInsideALongerMishearing) {
    auto shorter = healthcare_index({built_in("methylphenidate"), built_in("albuterol")});
    auto both = healthcare_index({built_in("methylphenidate"), built_in("dexmethylphenidate"),
                                  built_in("albuterol"), built_in("levalbuterol")});
    const std::tuple<const TermIndex*, const char*, const char*> cases[] = {
        // A syllable right before or after the run: part of something longer, left as heard.
        {shorter.get(), "the dose of dex meth il fen a date was reduced",
         "the dose of dex meth il fen a date was reduced"},
        {shorter.get(), "add lev al bew ter all to the list", "add lev al bew ter all to the list"},
        // Everyday words either side: the run is the term.
        {shorter.get(), "the dose of meth il fen a date was reduced",
         "the dose of methylphenidate was reduced"},
        {shorter.get(), "add al bew ter all to the list", "add albuterol to the list"},
        // The longer term is listed and heard over the whole split.
        {both.get(), "the dose of dex meth il fen a date was reduced",
         "the dose of dexmethylphenidate was reduced"},
        {both.get(), "add lev al bew ter all to the list", "add levalbuterol to the list"},
        {both.get(), "add al bew ter all to the list", "add albuterol to the list"},
    };
    for (auto [index, text, expected] : cases) {
        EXPECT_EQ(snap_terms(*index, text, true), expected) << text;
    }
}

TEST_F(TermSnap, TheLetterAJoinsTheWordAfterIt) {
    auto index = healthcare_index({built_in("anasarca")});
    EXPECT_EQ(snap_terms(*index, "shows a nasarca today", true), "shows anasarca today");
}

TEST_F(TermSnap, SmallHelpers) {
    EXPECT_EQ(apply_source_case("EGD", "esophagram"), "ESOPHAGRAM");
    EXPECT_EQ(apply_source_case("Tumer", "tumor"), "Tumor");
    EXPECT_EQ(apply_source_case("tumer", "McMurray"), "McMurray");
    EXPECT_EQ(apply_source_case("Tumer", "McMurray"), "McMurray");
    EXPECT_EQ(apply_source_case("A", "anemia"), "Anemia");
    EXPECT_TRUE(starts_with_vowel("Ulcer"));
    EXPECT_FALSE(starts_with_vowel(""));
    EXPECT_TRUE(apostrophe_ends_word("x' y", 1));
    EXPECT_FALSE(apostrophe_ends_word("x's", 1));
    EXPECT_FALSE(joins_word_at("ab cd", 0, true));
    EXPECT_TRUE(joins_word_at("a-b", 2, true));
    EXPECT_FALSE(joins_word_at("ab", 2, false));
    const std::vector<WordSpan> spans{{0, 1}, {2, 3}, {4, 5}};
    EXPECT_EQ(letter_name_form("B A c", spans, 0), "bee");
    EXPECT_EQ(letter_name_form("B A c", spans, 1), "a");
    EXPECT_EQ(letter_name_form("B A c", spans, 2), "c");
}

TEST_F(TermSnap, MedicalMatching) {
    auto index = healthcare_index({built_in("metatarsalgia"), built_in("zenpepixal"), built_in("zenpepixol"),
                                   built_in("metformon"), built_in("bibasilar")});
    EXPECT_FALSE(medical_match(*index, "1234", false).term);
    EXPECT_FALSE(medical_match(*index, "metatarsalgia", false).term);  // nothing to change
    const auto exact_run = medical_match(*index, "metatarsalgia", true);
    ASSERT_TRUE(exact_run.term);
    EXPECT_EQ(exact_run.score, 0.0f);
    EXPECT_EQ(medical_match(*index, "metatarsalja", false).term, "metatarsalgia");
    EXPECT_FALSE(medical_match(*index, "zenpepixul", false).term);  // two terms within 0.5
    EXPECT_FALSE(medical_match(*index, "metformen", false).term);   // the drug "metformin" is as close
    EXPECT_EQ(medical_match(*index, "bybasilar", false).term, "bibasilar");
}

TEST_F(TermSnap, SnapVerdictRefusesEditionWordsAndDrugRivals) {
    auto index = build_term_index({user_row("Metforminx"), user_row("Zenpepix")});
    EXPECT_FALSE(snap_verdict(*index, "metatarsalgia", "zenpepix", 2));  // an edition-list word
    EXPECT_TRUE(drug_name_rival(*index, "metformix", "metforminx", 1));
    EXPECT_FALSE(snap_verdict(*index, "metformix", "metforminx", 1));
    EXPECT_TRUE(snap_verdict(*index, "zenpepox", "zenpepix", 1));
    EXPECT_EQ(index->snap_memo.size(), 3u);
}

}  // namespace
}  // namespace mt::services::correction
