// The tables the build makes for a program start hold exactly what the program's builders make
// from the same embedded lists at run time.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/correction/phonetic.h"
#include "services/correction/phonetic_word_table.h"
#include "services/correction/term_sounds.h"
#include "services/correction/term_word_keys.h"
#include "services/text/word_list_text.h"
#include "services/text/word_lists.h"
#include "services/terms/edition_term_lists.h"
#include "services/terms/edition_term_tables.h"
#include "services/terms/term_row_table.h"
#include "services/text/ready_text_table.h"

namespace mt::services {
namespace {

// Words are compared by address as well as length: both indexes must view the same list text, so
// an equal spelling held in another buffer fails. The ASSERT checks leave just this helper, and
// the calling test runs on after a failure.
void expect_same_entries(const correction::PhoneticEntries& ready, const correction::PhoneticEntries& built) {
    ASSERT_EQ(ready.entries.size(), built.entries.size());
    for (std::size_t i = 0; i < built.entries.size(); ++i) {
        const auto& r = ready.entries[i];
        const auto& b = built.entries[i];
        ASSERT_TRUE(r.key == b.key && r.word.data() == b.word.data() && r.word.size() == b.word.size() &&
                    r.display == b.display && r.profile == b.profile && r.is_drug == b.is_drug)
            << "entry " << i << ": " << r.word << " against " << b.word;
    }
    // Equal counts first: the loop below walks the built buckets and would not notice a length
    // that only the ready table has.
    ASSERT_EQ(ready.buckets.size(), built.buckets.size());
    for (const auto& [length, bucket] : built.buckets) {
        const auto* other = ready.bucket(length);
        ASSERT_NE(other, nullptr) << length;
        EXPECT_EQ(other->positions, bucket.positions) << length;
        EXPECT_EQ(other->profiles, bucket.profiles) << length;
    }
}

TEST(StartupTables, ThePhoneticWordTableIsTheIndexBuiltFromTheEmbeddedLists) {
    const auto sources = correction::built_in_phonetic_word_sources();
    const auto english = text::parse_word_list(sources.english_text, text::kEnglishWordsShape);
    const auto drug_names = text::parse_word_list(sources.drug_text, text::kDrugNamesShape);
    const auto built = correction::build_phonetic_word_index(drug_names, english);
    const auto ready = correction::read_phonetic_word_table(sources.table, sources.drug_text, sources.english_text);
    ASSERT_TRUE(ready) << ready.error();
    // Two empty indexes would also compare equal, so a floor on the size keeps the comparison from
    // passing on nothing.
    ASSERT_GT(built.english_words.entries.size(), 100'000u);
    expect_same_entries(ready->drug_names, built.drug_names);
    expect_same_entries(ready->english_words, built.english_words);

    // A table that does not fit its texts is refused, not read past.
    EXPECT_FALSE(correction::read_phonetic_word_table(sources.table, "", ""));
    const std::string cut(sources.table.substr(0, 1000));
    EXPECT_FALSE(correction::read_phonetic_word_table(cut, sources.drug_text, sources.english_text));
}

TEST(StartupTables, TheTermSoundKeyTableIsTheKeysBuiltFromTheEmbeddedPhonemes) {
    const auto sources = correction::built_in_term_sound_sources();
    const auto list = correction::parse_term_sound_list(sources.phonemes);
    ASSERT_GT(list.terms.size(), 50'000u);
    const auto built = correction::build_term_sound_keys(list.terms);
    const auto ready = correction::read_term_sound_key_table(sources.key_table, list.terms.size());
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_TRUE(*ready == built) << ready->size() << " keys read, " << built.size() << " built";

    // A table written for another list, or cut short, is refused.
    EXPECT_FALSE(correction::read_term_sound_key_table(sources.key_table, list.terms.size() - 1));
    EXPECT_FALSE(correction::read_term_sound_key_table(sources.key_table.substr(0, 1000), list.terms.size()));
    // The 2 is a position in the term list. With 2 terms the last valid position is 1, so the
    // table is refused; with 3 terms position 2 exists and the same keys are read. Writer and
    // reader get the same count both times, so the refusal comes from the position and not from a
    // count mismatch.
    const correction::TermSoundKeys past_the_list{{7, 2}};
    EXPECT_FALSE(correction::read_term_sound_key_table(correction::write_term_sound_key_table(past_the_list, 2), 2));
    EXPECT_TRUE(correction::read_term_sound_key_table(correction::write_term_sound_key_table(past_the_list, 3), 3));
}

TEST(StartupTables, TheEditionTablesAreTheTablesBuiltFromTheEmbeddedLists) {
    const auto sources = terms::built_in_edition_table_sources();
    const auto built = terms::build_edition_tables(sources.lists);
    const auto words = text::ReadyTextTable::over(sources.term_word_table);
    const auto ids = text::ReadyTextTable::over(sources.term_id_table);
    ASSERT_TRUE(words && ids);
    ASSERT_GT(built.term_by_id.size(), 50'000u);
    // The loop goes one way, from built words to the table, so an extra word in the table shows up
    // only in this size check.
    ASSERT_EQ(words->size(), built.term_words.size());
    for (const auto& word : built.term_words) ASSERT_TRUE(words->contains(word)) << word;
    ASSERT_EQ(ids->size(), built.term_by_id.size());
    // The expected term is wrapped in an optional, so an id missing from the table fails as a
    // plain mismatch, with no dereference of an empty result.
    for (const auto& [id, term] : built.term_by_id) ASSERT_EQ(ids->find(id), std::optional<std::string_view>(term)) << id;
}

TEST(StartupTables, TheRowTableHoldsEachEditionListsRowsAsTheListReads) {
    const auto sources = terms::built_in_edition_table_sources();
    for (std::size_t list = 0; list < sources.lists.size(); ++list) {
        // One number picks both the list and its edition name, so the two arrays must keep the
        // same order; otherwise a list would be compared with another edition's rows.
        const auto edition = terms::kEditionCategories[list];
        // Both calls get the same fixed time, so that rows which carry it can still compare equal.
        const auto parsed = terms::parse_term_list_text(sources.lists[list], edition, "2026-01-02T03:04:05Z");
        const auto ready = terms::read_term_row_table(sources.term_row_table, edition, "2026-01-02T03:04:05Z");
        ASSERT_TRUE(parsed && ready) << edition;
        ASSERT_FALSE(parsed->empty()) << edition;
        EXPECT_TRUE(*ready == *parsed) << edition << ": " << ready->size() << " rows read, " << parsed->size()
                                       << " parsed";
    }
    // A table cut anywhere, or over other bytes, is refused rather than read past its end.
    const auto whole = sources.term_row_table;
    // The cuts range from no bytes at all to a single byte short; the last one would slip through
    // a check of the opening bytes alone.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, whole.size() / 2, whole.size() - 1}) {
        EXPECT_FALSE(terms::read_term_row_table(whole.substr(0, cut), "insurance", "")) << cut;
    }
    // Well-formed bytes of another kind of table must fail too, and so must a whole row table
    // asked for a name it has no edition for: that is an error, not an empty list.
    EXPECT_FALSE(terms::read_term_row_table(sources.term_word_table, "legal", ""));
    EXPECT_FALSE(terms::read_term_row_table(whole, "podiatry", ""));
}

TEST(StartupTables, TheTermWordKeysAreThePhoneticKeysOfTheLongerEditionTermWords) {
    const auto built = terms::build_edition_tables(terms::built_in_edition_table_sources().lists);
    const auto keys = text::ReadyTextTable::over(correction::built_in_term_word_key_table());
    ASSERT_TRUE(keys) << keys.error();
    std::size_t longer = 0;
    for (const auto& word : built.term_words) {
        // Shorter words must be absent from the table, not just ignored. Together with the count
        // of the longer ones, this shows that it holds exactly the longer words.
        if (word.size() < correction::kShortestVocabularyWord) {
            ASSERT_FALSE(keys->contains(word)) << word;
            continue;
        }
        ++longer;
        ASSERT_EQ(keys->find(word), std::optional<std::string_view>(correction::phonetic_key(word))) << word;
    }
    EXPECT_EQ(keys->size(), longer);
    ASSERT_GT(longer, 50'000u);
    // A word no list holds has its key worked out.
    EXPECT_EQ(correction::vocabulary_word_key("zenpepqx"), correction::phonetic_key("zenpepqx"));
    EXPECT_EQ(correction::vocabulary_word_key("metatarsal"), correction::phonetic_key("metatarsal"));
}

// list_text must be the text that the words in built point into, because words are compared by
// address and not by spelling.
void expect_same_buckets(std::string_view table, std::string_view list_text, const text::WordsByLength& built) {
    const auto ready = text::read_word_bucket_table(table, list_text);
    ASSERT_TRUE(ready) << ready.error();
    // The same lengths in the same order of the map, and the same words of each in order.
    std::vector<std::size_t> ready_lengths, built_lengths;
    for (const auto& [length, words] : *ready) ready_lengths.push_back(length);
    for (const auto& [length, words] : built) built_lengths.push_back(length);
    // Lengths are compared in iteration order, unsorted, so a map with the same lengths in another
    // order fails. Stopping here on a difference also keeps at() below from throwing for a missing
    // length.
    ASSERT_EQ(ready_lengths, built_lengths);
    for (const auto& [length, words] : built) {
        const auto& other = ready->at(length);
        ASSERT_EQ(other.size(), words.size()) << length;
        for (std::size_t i = 0; i < words.size(); ++i)
            ASSERT_TRUE(other[i].data() == words[i].data() && other[i].size() == words[i].size()) << words[i];
    }
}

TEST(StartupTables, TheWordTablesAreTheEnglishAndDrugNameListsAsTheyAreRead) {
    const auto sources = text::built_in_word_table_sources();
    const auto english = text::parse_word_list(sources.english_text, text::kEnglishWordsShape);
    const auto drug_names = text::parse_word_list(sources.drug_text, text::kDrugNamesShape);
    for (const auto& [table_bytes, words] : {std::pair{sources.english_table, &english},
                                             std::pair{sources.drug_table, &drug_names}}) {
        const auto table = text::ReadyTextTable::over(table_bytes);
        ASSERT_TRUE(table) << table.error();
        ASSERT_EQ(table->size(), words->size());
        for (auto word : *words) ASSERT_TRUE(table->contains(word)) << word;
    }
    ASSERT_GT(english.size(), 100'000u);
    expect_same_buckets(sources.english_buckets, sources.english_text,
                        text::bucket_words_by_length(english, text::kEnglishBucketShape));
    expect_same_buckets(sources.drug_buckets, sources.drug_text,
                        text::bucket_words_by_length(drug_names, text::kDrugNameBucketShape));
    // The buckets were made for the full text; given just its first 100 bytes, the reader must
    // refuse instead of handing out words past the end.
    EXPECT_FALSE(text::read_word_bucket_table(sources.english_buckets, sources.english_text.substr(0, 100)));
}

TEST(ReadyTextTable, FindsWhatItWasWrittenWithAndRefusesOtherBytes) {
    // Edge cases in one table: an empty key, an empty value, and two keys that differ only in a
    // capital and must keep separate entries.
    const std::vector<text::TextEntry> entries{{"heart", "cardiac"}, {"", "empty key"}, {"kidney", ""},
                                                {"Kidney", "capital"}, {"lung", "pulmonary"}};
    const std::string bytes = text::write_ready_text_table(entries);
    const auto table = text::ReadyTextTable::over(bytes);
    ASSERT_TRUE(table) << table.error();
    ASSERT_EQ(table->size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // entry(i) must follow the order of writing, while find() goes by the key: "Kidney" gives
        // "capital", and "kidney" gives an empty string, which is not the same as no entry.
        EXPECT_EQ(table->entry(i), entries[i]);
        EXPECT_EQ(table->find(entries[i].first), std::optional<std::string_view>(entries[i].second));
    }
    // Near misses: a trailing space, a missing last letter and other case each make a different
    // key.
    for (std::string_view absent : {"liver", "heart ", "kidne", "LUNG"}) EXPECT_FALSE(table->contains(absent)) << absent;

    const std::string no_entries = text::write_ready_text_table({});
    // A table with no entries is valid, and the empty key is absent from it, unlike in the table
    // above, where it was written.
    const auto empty = text::ReadyTextTable::over(no_entries);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->contains(""));

    std::string wrong_magic = bytes;
    // Flipping one bit keeps the length right, so the refusal has to come from the content.
    wrong_magic[0] ^= 1;
    for (std::string_view other : {std::string_view(bytes).substr(0, bytes.size() - 1), std::string_view(wrong_magic),
                                   std::string_view(bytes).substr(0, 8)}) {
        EXPECT_FALSE(text::ReadyTextTable::over(other));
    }
}

}  // namespace
}  // namespace mt::services
