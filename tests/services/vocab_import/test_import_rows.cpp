/*
 * Checks the rules an imported vocabulary row must pass, from cleaning one term to marking repeats
 * over a finished list. Most tests fill an ImportRowCollector through validate_import_rows, or
 * skip_import_line for rejected lines, and read its rows and counters directly. Tests of repeats
 * and notes then move the collector into finish_import_rows, so it must be filled first and not
 * used again afterwards. The last tests cover the text helpers that split a line into parts and
 * the check for alternatives that are ordinary English words.
 */
#include "services/vocab_import/everyday_words.h"
#include "services/vocab_import/import_rows.h"
#include "services/vocab_import/line_splitters.h"

#include <gtest/gtest.h>

#include <set>

namespace mt::services::vocab_import {
namespace {

using Texts = std::vector<std::string>;

// Leaves out the category and the final flag, so rows added this way can differ only in line,
// term, alternatives and set.
void add(ImportRowCollector& c, std::uint64_t line, std::string_view term, const Texts& alts = {},
         std::optional<std::string> set = std::nullopt) {
    validate_import_rows(c, line, term, alts, std::nullopt, set, std::nullopt);
}

TEST(ImportTermRule, Table) {
    struct Case {
        std::string term;
        std::string cleaned;
        std::string_view reason;
    };
    // An empty reason means the term is accepted. The limit of 120 counts characters, not bytes:
    // 60 + 1 + 59 characters with a two-byte é make 121 bytes and still pass. A zero-width space
    // and a byte order mark count as blank, while control characters and U+FFFD reject the term.
    const Case cases[] = {
        {std::string(120, 'a'), std::string(120, 'a'), ""},
        {std::string(121, 'a'), "", kTermTooLong},
        {std::string(60, 'a') + "\xC3\xA9" + std::string(59, 'a'), "", ""},
        {"\xE2\x80\x8B \xEF\xBB\xBF  ", "", kNoTermOnLine},
        {"two\twords", "two words", ""},
        {"  spaced \n out ", "spaced out", ""},
        {"bad\x01", "", kNotText},
        {"bad\xC2\x9B", "", kNotText},
        {"bad\xEF\xBF\xBD", "", kNotText},
        {"E=mc2", "E=mc2", ""},
    };
    for (const auto& c : cases) {
        const TermCheck check = validate_import_term(c.term);
        EXPECT_EQ(check.reason, c.reason) << c.term;
        // An accepted case with an empty cleaned column is checked for its reason alone, which is
        // how the é case avoids repeating its long text.
        if (c.reason.empty() && !c.cleaned.empty()) EXPECT_EQ(check.cleaned, c.cleaned) << c.term;
    }
}

TEST(ImportRows, TheLimitSkipsRow50001AndEveryLaterOne) {
    ImportRowCollector c;
    // Each term is different, so the row limit is the only thing that can drop one: 50,003 added
    // less 50,000 kept leaves 3 skipped.
    for (std::uint64_t i = 1; i <= 50'003; ++i) add(c, i, "term" + std::to_string(i));
    EXPECT_EQ(c.rows.size(), 50'000u);
    EXPECT_EQ(c.skipped_total, 3u);
    EXPECT_EQ(c.skipped[0].line, 50'001u);
    EXPECT_EQ(c.skipped[0].reason, kOverRowLimit);
    EXPECT_EQ(c.skipped[0].text, "term50001");
}

TEST(ImportRows, SkippedLinesAreCappedAndShortened) {
    ImportRowCollector c;
    skip_import_line(c, 1, std::string(100, 'x'), kNoTermOnLine);
    skip_import_line(c, 2, "ta\tb\x01", kNotText);
    for (std::uint64_t i = 3; i <= 301; ++i) skip_import_line(c, i, "", kNoTermOnLine);
    EXPECT_EQ(c.skipped.size(), 300u);
    EXPECT_EQ(c.skipped_total, 301u);
    EXPECT_EQ(c.skipped[0].text, std::string(80, 'x') + "...");
    // Tabs and control characters are removed from the quoted text, whereas a tab inside a term
    // becomes a space.
    EXPECT_EQ(c.skipped[1].text, "tab");
}

TEST(ImportRows, MisrecognitionsAreCleanedDeduplicatedAndCapped) {
    ImportRowCollector c;
    // Only "asprin" and "two  words" survive from this list: "ASPIRIN" equals the term apart from
    // case, "Asprin" repeats an earlier one, and the others are empty or not text. With the 25
    // added below that makes 27, so 20 stay and 7 count as capped; the dropped ones are not in
    // that count.
    Texts alts{"ASPIRIN", "asprin", "Asprin", "", "bad\x01", "  two  words "};
    for (int i = 0; i < 25; ++i) alts.push_back("alt" + std::to_string(i));
    add(c, 1, "Aspirin", alts);
    ASSERT_EQ(c.rows.size(), 1u);
    EXPECT_EQ(c.rows[0].alternatives.size(), 20u);
    EXPECT_EQ(c.rows[0].alternatives[0], "asprin");
    EXPECT_EQ(c.rows[0].alternatives[1], "two words");
    EXPECT_EQ(c.alternatives_capped, 7u);
}

TEST(ImportRows, SetNamesGoThroughTheSetRule) {
    ImportRowCollector c;
    add(c, 1, "a", {}, "  Cardio   team ");
    // A blank set name means no set and the row stays, but a name of 61 characters costs the whole
    // row.
    add(c, 2, "b", {}, "   ");
    add(c, 3, "c", {}, std::string(61, 's'));
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[0].set, "Cardio team");
    EXPECT_EQ(c.rows[1].set, std::nullopt);
    EXPECT_EQ(c.skipped[0].reason, kBadSetName);
}

TEST(ImportRows, RepeatsAreMarkedAndMergedWithinTheCap) {
    ImportRowCollector c;
    Texts first;
    Texts second;
    for (int i = 0; i < 15; ++i) {
        first.push_back("a" + std::to_string(i));
        second.push_back("b" + std::to_string(i));
    }
    add(c, 1, "Aspirin", first);
    add(c, 2, "aspirin", second);
    // The set is part of what makes a repeat, so this row stands by itself although its term
    // matches.
    add(c, 3, "aspirin", {}, "Other");
    const ImportRead read = finish_import_rows(std::move(c), ImportFormat::WordList, {});
    ASSERT_EQ(read.rows.size(), 3u);
    EXPECT_FALSE(read.rows[0].repeated);
    EXPECT_TRUE(read.rows[1].repeated);
    EXPECT_FALSE(read.rows[2].repeated);
    // The alternatives of the repeat are merged into the first row: 15 + 15 = 30, of which 20 fit
    // and 10 are counted as capped. The repeated row itself stays in the list.
    EXPECT_EQ(read.rows[0].alternatives.size(), 20u);
    EXPECT_EQ(read.alternatives_capped, 10u);
}

TEST(ImportRows, TheOwnExportComparesCategoriesAndKeepsEveryMisrecognition) {
    // With lenient set, the cap of 20 alternatives does not apply and the category takes part in
    // the comparison, so "Tort" under general and "tort" under legal are not repeats.
    ImportRowCollector c{.lenient = true};
    Texts many;
    for (int i = 0; i < 30; ++i) many.push_back("m" + std::to_string(i));
    validate_import_rows(c, 1, " Tort ", many, "general", std::nullopt, true);
    validate_import_rows(c, 2, "tort", {}, "legal", std::nullopt, true);
    validate_import_rows(c, 3, "x", {}, "medical", std::nullopt, true);
    validate_import_rows(c, 4, "X", {"extra"}, " Healthcare", std::nullopt, true);
    validate_import_rows(c, 5, "  ", {}, "general", std::nullopt, true);
    const ImportRead read = finish_import_rows(std::move(c), ImportFormat::Marrowtindle, {});
    ASSERT_EQ(read.rows.size(), 4u);
    EXPECT_EQ(read.rows[0].term, "Tort");
    EXPECT_EQ(read.rows[0].alternatives.size(), 30u);
    EXPECT_FALSE(read.rows[1].repeated);
    EXPECT_FALSE(read.rows[3].repeated);  // "Healthcare" with a capital is another category
    EXPECT_EQ(read.skipped[0].reason, kEntryHasNoTerm);
}

TEST(ImportRows, CategoryNotes) {
    for (const auto& [count, note] : std::vector<std::pair<std::uint64_t, std::string>>{
             {0, ""},
             {1, "1 row has a category this edition does not have; it uses the category you choose below."},
             {3, "3 rows have a category this edition does not have; they use the category you choose below."}}) {
        // The count is set directly, since the note depends on nothing else. It goes after the
        // notes handed in, so "first" stays in front and a count of zero adds nothing.
        ImportRowCollector c{.foreign_categories = count};
        const ImportRead read = finish_import_rows(std::move(c), ImportFormat::Csv, {"first"});
        EXPECT_EQ(read.notes.size(), note.empty() ? 1u : 2u);
        if (!note.empty()) EXPECT_EQ(read.notes.back(), note);
    }
    // A known alias is matched in any letter case, but other names are only trimmed and keep their
    // capitals.
    EXPECT_EQ(normalize_import_category("  MeDiCal "), "healthcare");
    EXPECT_EQ(normalize_import_category(" Legal "), "Legal");
}

TEST(LineSplitters, Table) {
    // An equals sign splits only with a blank on at least one side, which keeps E=mc2 whole. The
    // left part keeps its trailing blank, while the alternatives come back trimmed and without
    // empty pieces.
    const auto bp = split_at_equals("BP = a, b; c | d");
    ASSERT_TRUE(bp);
    EXPECT_EQ(bp->first, "BP ");
    EXPECT_EQ(split_alternatives(bp->second), (std::vector<std::string_view>{"a", "b", "c", "d"}));
    EXPECT_FALSE(split_at_equals("E=mc2"));
    EXPECT_FALSE(split_at_equals("="));
    EXPECT_EQ(split_at_equals("= x")->first, "");
    EXPECT_EQ(split_at_equals("a =b")->second, "b");
    EXPECT_EQ(split_alternatives(" , ;|"), std::vector<std::string_view>{});
    // Two backslashes in a row act as one separator, and a later one stays in the spoken part.
    const auto pair = split_at_backslash("New York\\\\new york city\\x");
    EXPECT_EQ(pair.written, "New York");
    EXPECT_EQ(pair.spoken, "new york city\\x");
    EXPECT_EQ(split_at_backslash("NATO\\en-eye-tee-oh").spoken, "en-eye-tee-oh");
    EXPECT_EQ(split_at_backslash("plain").spoken, std::nullopt);
}

TEST(EverydayWords, FoldingAndTheTest) {
    // Folding lowers the case and strips accents, but æ, ø and ß are letters of their own and
    // stay.
    EXPECT_EQ(fold_accents("CAFÉ Ærø ß ÿ"), "cafe ærø ß y");
    // The transparent std::less<> lets contains look up a string_view without building a string.
    const std::set<std::string, std::less<>> english{"cat", "cafe", "i", "mail", "katz", "muller", "muell"};
    const EnglishWordTest test = [&](std::string_view w) { return english.contains(w); };
    // Both later contexts share this vector, so the final check also proves that a refused word
    // leaves no example behind.
    std::vector<std::string> examples;
    EverydayWordContext katz("Katz", examples);
    EXPECT_TRUE(is_everyday_word(katz, "cat", test));
    // "i" and "mail" are in the word set, yet neither the single letter nor the hyphenated word
    // counts as everyday.
    EXPECT_FALSE(is_everyday_word(katz, "I", test));
    EXPECT_FALSE(is_everyday_word(katz, "e-mail", test));
    EXPECT_FALSE(is_everyday_word(katz, "dog", test));
    EverydayWordContext cafe("Café", examples);
    // The alternative equals the term once accents are folded, so it is not reported even though
    // "cafe" is an English word.
    EXPECT_FALSE(is_everyday_word(cafe, "cafe", test));
    EverydayWordContext muller("Müller", examples);
    EXPECT_FALSE(is_everyday_word(muller, "muller", test));
    EXPECT_EQ(examples, std::vector<std::string>{"\"cat\" for Katz"});
}

}  // namespace
}  // namespace mt::services::vocab_import
