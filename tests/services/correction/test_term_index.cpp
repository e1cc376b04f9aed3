/*
 * Covers how dictionary rows become a term index: the vocabulary with its display forms, the word
 * sets, the text pairs and the phonetic data worked out from them. Most tests call the builder
 * directly on rows made by two small helpers, one for the user's rows and one for built-in rows.
 * The last two go through the cache with a database behind it, where edition, store and later
 * writes decide whether an index is reused.
 */
#include "services/correction/term_index.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "correction_fixtures.h"
#include "services/correction/term_index_cache.h"
#include "services/database/term_ids.h"

namespace mt::services::correction {
namespace {

DictionaryTerm row(std::string id, std::string t, std::vector<std::string> alternatives = {},
                   bool user_modified = false) {
    auto r = testing::user_row(std::move(t), std::move(alternatives));
    r.id = std::move(id);
    r.user_modified = user_modified;
    return r;
}

DictionaryTerm built_in(std::string t, std::vector<std::string> alternatives = {}, bool user_modified = false) {
    return testing::built_in_row(std::move(t), std::move(alternatives), "healthcare", user_modified);
}

class TermIndexBuild : public ::testing::Test {
protected:
    void SetUp() override { testing::expect_fixture_lists(); }
};

TEST_F(TermIndexBuild, DisplayFormsAndVocabularyEntries) {
    auto index = build_term_index({
        built_in("Lachman test"),
        row("user-1", "Lachman"),
        row("user-2", "bandage"),
        row("user-3", "McMurray sign"),
        row("user-4", "Tumor", {"Zoloft tumour"}),
    });
    // The user's capital wins although the built-in row comes first; with built-in rows alone the
    // word is shown as "lachman".
    EXPECT_EQ(index->vocabulary.at("lachman"), "Lachman");
    EXPECT_FALSE(index->vocabulary.contains("bandage"));  // an English word of a user row
    EXPECT_TRUE(index->term_words.contains("bandage"));
    EXPECT_EQ(index->vocabulary.at("mcmurray"), "McMurray");
    EXPECT_FALSE(index->vocabulary.contains("tumor"));  // five letters
    EXPECT_TRUE(index->term_words.contains("tumor"));
    EXPECT_TRUE(is_term_or_alternative_word(*index, "zoloft"));  // a word of an alternative
    EXPECT_TRUE(is_term_or_alternative_word(*index, "sign"));
    EXPECT_FALSE(is_term_or_alternative_word(*index, "splint"));
    EXPECT_FALSE(index->term_words.contains("zoloft"));
    EXPECT_FALSE(index->user_term_words.contains("lachman"));  // the built-in row brought it in
    EXPECT_TRUE(index->user_term_words.contains("mcmurray"));
    // Just "lachman": "bandage" has seven letters too but was kept out of the vocabulary, and two
    // rows with the same word make one entry.
    EXPECT_EQ(index->vocabulary_by_length.at(7).size(), 1u);

    auto only_built_in = build_term_index({built_in("Lachman test"), built_in("bandage")});
    EXPECT_EQ(only_built_in->vocabulary.at("lachman"), "lachman");
    // The English word that a user row could not add does come in from a built-in one.
    EXPECT_TRUE(only_built_in->vocabulary.contains("bandage"));
}

// The prefix lookups read the vocabulary in byte order; words that share their first eight
// bytes, or end within them, are where a shortcut of the sort would go wrong.
TEST_F(TermIndexBuild, TheSortedVocabularyIsInByteOrder) {
    const std::vector<std::string> words{"cardiomyopathy", "cardiomegaly", "cardiomyo", "cardio", "cardiom",
                                         "cardiomyopathies", "cardiac", "carditis", "cardiomyocyte", "Cardiol"};
    std::vector<DictionaryTerm> rows;
    for (const auto& word : words) rows.push_back(built_in(word));
    const auto index = build_term_index(rows);
    // A shorter word comes before the longer ones it begins. "cardiomyocyte", "cardiomyopathies"
    // and "cardiomyopathy" share their first nine bytes, so later ones decide: c before p, then i
    // before y. "Cardiol" is placed by its folded form; with its capital it would come first.
    const std::vector<std::string_view> expected{"cardiac",      "cardio",         "cardiol",
                                                 "cardiom",      "cardiomegaly",   "cardiomyo",
                                                 "cardiomyocyte", "cardiomyopathies", "cardiomyopathy",
                                                 "carditis"};
    EXPECT_EQ(index->sorted_vocabulary, expected);
}

TEST_F(TermIndexBuild, RowsOfTheUserAndTheirAlternatives) {
    // The modified flag alone does not keep a built-in row while its term is unchanged.
    const auto unchanged = built_in("trauma", {"trama", "Drama"}, true);
    EXPECT_FALSE(keep_row_for_corrections(unchanged));
    EXPECT_FALSE(keep_row_for_corrections(built_in("trauma")));
    // The copy keeps the id made for "trauma", so a change of one capital is enough to count as
    // the user's.
    auto renamed = unchanged;
    renamed.term = "Trauma";
    EXPECT_TRUE(keep_row_for_corrections(renamed));
    EXPECT_TRUE(keep_row_for_corrections(row("user-1", "anything")));
    EXPECT_TRUE(keep_row_for_corrections(row("healthcare-00000000000000ff", "unknown id", {}, true)));

    // Built-in alternatives typed in capitals add no pair; the user's own alternative does.
    const auto pairs = edition_pack_terms_for_rows({unchanged, built_in("seizure", {"seizer"}),
                                                    row("user-1", "Lasix", {"Lay Six"})});
    // Of the four alternatives, "trama" and "seizer" add nothing. The other two are folded to
    // lower case on the left, while the term on the right keeps its capitals.
    EXPECT_EQ(pairs, (terms::TextPairSet{{"drama", "trauma"}, {"lay six", "Lasix"}}));
}

TEST_F(TermIndexBuild, ResetSwitchesToHealthcareAndDropsThePhoneticIndex) {
    auto index = build_term_index({built_in("metatarsalgia")});
    // The phonetic index and, below, the memo are filled before the reset; otherwise the checks
    // after it could pass on things that were never there.
    EXPECT_EQ(vocabulary_phonetic_index(*index).entries.size(), 1u);
    index->suffix_memo.store({"x", false}, MatchResult{});
    reset_term_index_builder(*index);
    EXPECT_TRUE(index->healthcare_mode);
    EXPECT_FALSE(index->phonetic_index.built());
    EXPECT_EQ(index->suffix_memo.size(), 0u);
}

TEST_F(TermIndexBuild, TheSoundTargetsAreTheCuratedWordsAndDrugNamesWithTheirOwnKeys) {
    // Built-in rows out of the prompt, so that only their alternatives or a drug name make them
    // targets.
    const auto listed = [](std::string term, std::vector<std::string> alternatives = {}) {
        auto r = built_in(std::move(term), std::move(alternatives));
        r.use_in_prompt = false;
        return r;
    };
    auto index = build_term_index({
        row("user-1", "Zenpepix"),          // the user's own
        listed("seizure", {"seizer"}),      // a row with alternatives
        listed("sertraline"),               // a drug name
        listed("hemoptysis"),               // neither: heard only by its spelling
        row("user-2", "Lasix"),             // too short
    });
    std::vector<std::string> words;
    for (const auto& entry : sound_target_index(*index).entries) {
        words.emplace_back(entry.word);
        EXPECT_EQ(entry.key, phonetic_key(entry.word)) << entry.word;
        EXPECT_EQ(entry.profile, sound_class_counts(entry.key)) << entry.word;
        EXPECT_EQ(entry.display, index->vocabulary.at(std::string(entry.word))) << entry.word;
    }
    // Sorted because the test fixes which words are targets, not their order in the index.
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, (std::vector<std::string>{"seizure", "sertraline", "zenpepix"}));
}

TEST_F(TermIndexBuild, CacheRebuildsOnStampEditionAndSlot) {
    testing::FixtureDatabase db;
    db.add_built_in("metatarsalgia", {}, "healthcare");
    db.add_built_in("GAAP", {"G.A.A.P."}, "finance");
    db.add_user_term("Zenpep", {"zen pep"});
    auto first = term_index_for_edition(db.store(), "healthcare");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->healthcare_mode);
    // The same pointer means that the cache answered without building again.
    EXPECT_EQ(term_index_for_edition(db.store(), "healthcare"), first);
    EXPECT_TRUE(first->vocabulary.contains("metatarsalgia"));
    EXPECT_FALSE(first->term_words.contains("gaap"));  // another edition's built-in row is set aside

    // The edition name is matched as written: another case misses the cached index, yet still
    // turns on healthcare mode.
    auto other_case = term_index_for_edition(db.store(), "Healthcare");
    EXPECT_NE(other_case, first);
    EXPECT_TRUE(other_case->healthcare_mode);

    // A write to the store has to make the cached index stale, or lookups would miss the new term.
    db.add_user_term("Zenpep Extra", {});
    auto rebuilt = term_index_for_edition(db.store(), "healthcare");
    EXPECT_NE(rebuilt, first);
    EXPECT_TRUE(first->vocabulary.contains("metatarsalgia"));  // a held index stays valid

    testing::FixtureDatabase other;
    // Same edition, other database: the cache must not hand over an index made from another
    // store's rows.
    EXPECT_NE(term_index_for_edition(other.store(), "healthcare"), rebuilt);
    other.close();
    // An index for this store was made just above, but once the store is closed the answer is
    // null, so callers must check for it.
    EXPECT_EQ(term_index_for_edition(other.store(), "healthcare"), nullptr);
}

TEST_F(TermIndexBuild, SetAsideRowsAddTheirUserPairsInHealthcareOnly) {
    testing::FixtureDatabase db;
    db.add_built_in("GAAP", {"G.A.A.P.", "gaap rules"}, "finance", /*user_modified=*/true);
    auto healthcare = term_index_for_edition(db.store(), "healthcare");
    ASSERT_TRUE(healthcare);
    EXPECT_TRUE(healthcare->user_pairs.contains({"gaap rules", "GAAP"}));
    // Looked up in lower case, as the left side of a pair is stored, so a pair added by mistake
    // would be found.
    EXPECT_FALSE(healthcare->user_pairs.contains({"g.a.a.p.", "GAAP"}));
    auto legal = term_index_for_edition(db.store(), "legal");
    // The finance row is foreign to this edition too, so what carries its pair over is healthcare,
    // not the row being set aside.
    EXPECT_TRUE(legal->user_pairs.empty());
}

}  // namespace
}  // namespace mt::services::correction
