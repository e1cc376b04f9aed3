/*
 * Pins down how three vocabulary import formats become rows: a JSON array export, a plain or
 * Dragon word list, and a Dragon XML export. Each reader takes the whole file as text and fills
 * the same kind of result: rows, skipped items with a reason, and notes. The JSON and XML readers
 * can refuse a file as a whole with an error text, while the word list reader returns its result
 * directly.
 */
#include "services/vocab_import/dictionary_export_reader.h"
#include "services/vocab_import/dragon_word_list.h"
#include "services/vocab_import/dragon_word_xml.h"

#include <gtest/gtest.h>

namespace mt::services::vocab_import {
namespace {

using Texts = std::vector<std::string>;

TEST(DictionaryExport, ReadsTheFiveMembersOfEachEntry) {
    // Two of the five array items become rows and three are skipped. An alternative that is a
    // number or blank is dropped without losing its entry, and the "term" inside "nested" is not
    // picked up.
    const auto read = read_dictionary_export(R"([
      {"id": "x", "term": " Aspirin ", "alternatives": ["asprin", 3, " ", "as burin"], "category": "healthcare",
       "use_in_prompt": false, "vocab_set": "Meds", "nested": {"term": "no"}},
      {"term": "tort", "category": "   "},
      {"alternatives": []},
      "text",
      {"term": 5}
    ])");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->format, ImportFormat::Marrowtindle);
    ASSERT_EQ(read->rows.size(), 2u);
    const ImportRow& first = read->rows[0];
    EXPECT_EQ(first.term, "Aspirin");
    EXPECT_EQ(first.alternatives, (Texts{"asprin", "as burin"}));
    EXPECT_EQ(first.category, "healthcare");
    EXPECT_EQ(first.use_in_prompt, false);
    EXPECT_EQ(first.set, "Meds");
    // The line of a JSON row is its place in the array counted from 1, not a line of the text.
    EXPECT_EQ(first.line, 1u);
    EXPECT_EQ(read->rows[1].category, "general");
    EXPECT_EQ(read->rows[1].use_in_prompt, true);
    EXPECT_EQ(read->rows[1].set, std::nullopt);
    ASSERT_EQ(read->skipped.size(), 3u);
    // Skipped entries are numbered among all array items, so the two good rows count too and the
    // first bad one is entry 3.
    EXPECT_EQ(read->skipped[0].text, "Entry 3");
    EXPECT_EQ(read->skipped[1].text, "Entry 4");
    EXPECT_EQ(read->skipped[2].text, "Entry 5");
    EXPECT_EQ(read->skipped[2].reason, kEntryHasNoTerm);
}

TEST(DictionaryExport, RefusesWhatIsNoArray) {
    for (const char* text : {"{\"term\": \"a\"}", "[{\"term\": \"a\"},]", "[1] 2", "\"a\"", "[", "3"}) {
        const auto read = read_dictionary_export(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error(), kNotDictionaryExport);
    }
    EXPECT_TRUE(read_dictionary_export("[]")->rows.empty());
}

TEST(DragonWordList, PlainListsAndDragonMode) {
    const ImportRead plain = read_dragon_word_list("Aspirin\r\n\n# comment\nBP = bee pee, b p\na=b\n= x\naspirin\n");
    EXPECT_EQ(plain.format, ImportFormat::WordList);
    EXPECT_TRUE(plain.notes.empty());
    ASSERT_EQ(plain.rows.size(), 4u);
    EXPECT_EQ(plain.rows[1].term, "BP");
    EXPECT_EQ(plain.rows[1].alternatives, (Texts{"bee pee", "b p"}));
    EXPECT_EQ(plain.rows[1].line, 4u);
    EXPECT_EQ(plain.rows[2].term, "a=b");
    EXPECT_TRUE(plain.rows[3].repeated);
    ASSERT_EQ(plain.skipped.size(), 1u);
    EXPECT_EQ(plain.skipped[0].line, 6u);
    EXPECT_EQ(plain.skipped[0].reason, kNoTermBeforeEquals);

    // The version header is found in any case and after a blank line, and it changes the rules:
    // "#hash" is now a term instead of a comment. The escapes give two real backslashes after New
    // York, and neither ends up in the alternative.
    const ImportRead dragon = read_dragon_word_list("\n@VERSION=Dragon\n@version=again\nNew York\\\\new york city\n\\spoken\n#hash\n");
    EXPECT_EQ(dragon.format, ImportFormat::DragonList);
    EXPECT_EQ(dragon.notes, (Texts{std::string(kDragonListNote)}));
    ASSERT_EQ(dragon.rows.size(), 2u);
    EXPECT_EQ(dragon.rows[0].term, "New York");
    EXPECT_EQ(dragon.rows[0].alternatives, (Texts{"new york city"}));
    EXPECT_EQ(dragon.rows[1].term, "#hash");
    EXPECT_EQ(dragon.skipped[0].reason, kNoWrittenBeforeBackslash);

    // One written/spoken pair anywhere makes the whole file a Dragon list; '#' before it is a comment.
    const ImportRead late = read_dragon_word_list("#note\nalpha\nNATO\\en-eye-tee-oh\n");
    EXPECT_EQ(late.format, ImportFormat::DragonList);
    EXPECT_EQ(late.rows.size(), 2u);
}

TEST(DragonWordXml, WordsRewritesAndNumbering) {
    const auto read = read_dragon_word_xml(R"(<?xml version="1.0"?>
      <WordExport>
        <Word name="NATO\en-eye-tee-oh"/>
        <Word name="NATO"><RewriteText>North </RewriteText><RewriteText>Atlantic</RewriteText></Word>
        <Word></Word>
        <x:Word x:name="Prefixed"><Other>ignored</Other></x:Word>
      </WordExport>)");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->format, ImportFormat::DragonXml);
    EXPECT_EQ(read->notes.size(), 2u);
    ASSERT_EQ(read->rows.size(), 3u);
    EXPECT_EQ(read->rows[0].term, "NATO");
    EXPECT_EQ(read->rows[0].alternatives, (Texts{"en-eye-tee-oh"}));
    // The RewriteText pieces are joined as they stand, so "North " must keep its trailing space.
    // The joined text becomes the term and the name moves to the alternatives.
    EXPECT_EQ(read->rows[1].term, "North Atlantic");
    EXPECT_EQ(read->rows[1].alternatives, (Texts{"NATO"}));
    EXPECT_EQ(read->rows[1].line, 2u);
    EXPECT_EQ(read->rows[2].term, "Prefixed");
    // Word elements are counted, not text lines. The empty third one uses up a number, so the
    // prefixed one is 4.
    EXPECT_EQ(read->rows[2].line, 4u);
    ASSERT_EQ(read->skipped.size(), 1u);
    EXPECT_EQ(read->skipped[0].line, 3u);
    EXPECT_EQ(read->skipped[0].text, "");
    EXPECT_EQ(read->skipped[0].reason, kNoWrittenForm);
}

TEST(DragonWordXml, NeedsTheRootAndStopsAtACutTag) {
    EXPECT_EQ(read_dragon_word_xml("<Words><Word name='a'/></Words>").error(), kNotDragonWordExport);
    const auto empty = read_dragon_word_xml("<WordExport></WordExport>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rows.empty());
    EXPECT_EQ(empty->notes.size(), 2u);
    // The second tag ends inside its attribute value, so it yields no row, and the word read
    // before the cut is kept.
    const auto cut = read_dragon_word_xml("<WordExport><Word name='a'/><Word name='b");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rows.size(), 1u);
}

}  // namespace
}  // namespace mt::services::vocab_import
