/*
 * Checks the text steps of the live words on literal inputs. Most functions here take everything
 * as arguments, so their table rows are independent of each other. The phrase cleanup is
 * different: it keeps its state in a PhraseBlocks that the caller passes in again, and a result
 * depends on the phrases that went before, so the order of calls matters there.
 */
#include "services/live_words/live_text_ops.h"
#include "services/live_words/phrase_cleanup.h"

#include <gtest/gtest.h>

namespace mt::services::live_words {
namespace {

// The views point at string literals, which live for the whole program, so no row owns or copies
// its text.
struct TwoTexts {
    std::string_view a, b, expected;
};

// The end of the first text is matched with the start of the second, ignoring case and
// punctuation: four shared words, "two three four five", leave "six".
TEST(LiveTextOps, DropRepeatedWords) {
    const TwoTexts cases[] = {
        {"we met on monday", "on monday at noon", "at noon"},
        {"We met on Monday.", "on monday, at noon", "at noon"},
        {"one two three four five", "two three four five six", "six"},
        {"a b c", "d e", "d e"},
        {"", "  hello  ", "hello"},
        {"stop ...", "... go", "... go"},  // a word without letters never matches
    };
    for (const auto& c : cases) EXPECT_EQ(drop_repeated_words(c.a, c.b), c.expected) << c.a << " | " << c.b;
}

// A spoken mark replaces the one already there: "stable." plus "comma" gives "stable,". After
// "period" the next word gets a capital, and a question mark already present is not doubled.
TEST(LiveTextOps, AppendPhrase) {
    const TwoTexts cases[] = {
        {"The patient is stable.", "comma and afebrile", "The patient is stable, and afebrile"},
        {"It hurts", "period it is worse", "It hurts. It is worse"},
        {"  hello ", " world ", "hello world"},
        {"", "first words", "first words"},
        {"kept", "   ", "kept"},
        {"Really?", "question mark", "Really?"},
    };
    for (const auto& c : cases) EXPECT_EQ(append_phrase(c.a, c.b), c.expected) << c.a << " | " << c.b;
}

// The second argument is what was spoken. A closing mark stays if its name was said, so "period"
// keeps the stop of "Call me."; a colon stays even unsaid.
TEST(LiveTextOps, StripTrailingMarks) {
    const TwoTexts cases[] = {
        {"Call me.", "call me period", "Call me."},
        {"Call me.", "call me", "Call me"},
        {"Why?!", "why", "Why"},
        {"Wait.", "wait full stop.", "Wait."},
        {"Note:", "note", "Note:"},
        {"Done,", "done comma", "Done,"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_trailing_marks(c.a, c.b), c.expected) << c.a << " | " << c.b;
}

// In each row settled is the length of the base in characters, even where the join changes its
// last mark: "Stable." and "Stable," both count 7.
TEST(LiveTextOps, ComposeLiveText) {
    struct Case {
        std::string_view base, phrase, text;
        std::uint64_t settled;
    };
    const Case cases[] = {
        {"", "hello world", "hello world", 0},
        {"Hello there", "there my friend", "Hello there my friend", 11},
        {"Stable.", "comma and warm", "Stable, and warm", 7},
        {"Line one\n", "next", "Line one\nnext", 9},
        {"kept  ", "   ", "kept  ", 6},
        {"café", "au lait", "café au lait", 4},  // settled counts characters, not bytes
    };
    for (const auto& c : cases) {
        const auto message = compose_live_text(c.base, c.phrase);
        EXPECT_EQ(message.text, c.text) << c.base << " | " << c.phrase;
        EXPECT_EQ(message.settled, c.settled) << c.base;
    }
}

// The result takes the second list's spelling, hence "The". It is a prefix: "y" agrees in second
// place in the last case, but the first words differ, so nothing is returned.
TEST(LiveTextOps, AgreedWordPrefix) {
    EXPECT_EQ(agreed_word_prefix({"the", "patient", "is"}, {"the", "patient", "is", "stable"}),
              (std::vector<std::string>{"the", "patient", "is"}));
    EXPECT_EQ(agreed_word_prefix({"the", "patient"}, {"The", "patient."}), (std::vector<std::string>{"The"}));
    EXPECT_EQ(agreed_word_prefix({"a"}, {}), std::vector<std::string>{});
    EXPECT_EQ(agreed_word_prefix({"x", "y"}, {"a", "y", "z"}), std::vector<std::string>{});
}

// Hyphens split words, so "Twenty-one" falls away as two number words while "well-known" gives two
// entries. "5mg" goes because of its digit; the apostrophe in "don't" does not split.
TEST(LiveTextOps, ComparisonWordsDropNumbersAndDigits) {
    EXPECT_EQ(comparison_words("Twenty-one well-known patients, 5mg don't point"),
              (std::vector<std::string>{"well", "known", "patients", "don't"}));
}

// The arguments are the main engine's text, the streamed words and the committed text. Two words
// against eight count as lost, five against eight do not.
TEST(LiveTextOps, MainEngineLostPhrase) {
    const std::string eight = "the knee swelling went down after icing overnight";
    EXPECT_TRUE(main_engine_lost_phrase("thank you", eight, ""));
    EXPECT_TRUE(main_engine_lost_phrase("", "two words", ""));
    EXPECT_FALSE(main_engine_lost_phrase("", "one", ""));
    EXPECT_FALSE(main_engine_lost_phrase("the knee swelling went down", eight, ""));
    // Few streamed words, but the phrase repeats what was committed already.
    EXPECT_TRUE(main_engine_lost_phrase("see you soon", "new words", "ok see you soon"));
    EXPECT_FALSE(main_engine_lost_phrase("see you soon", "new words", "something else"));
}

// Scales a position in the prepared audio to the capture window: 120000 * 384000 / 128000 =
// 360000. Positions past the prepared length end at the window, and a prepared length of zero
// gives 0.
TEST(LiveTextOps, CapturePositionIn128Bits) {
    EXPECT_EQ(capture_position(120000, 128000, 384000), 360000u);
    EXPECT_EQ(capture_position(128000, 128000, 384000), 384000u);
    EXPECT_EQ(capture_position(999999, 128000, 384000), 384000u);
    EXPECT_EQ(capture_position(5, 0, 384000), 0u);
    // The product here is 2^61 * 2^62 = 2^123, which would overflow 64 bits before the division
    // brings it back into range.
    const std::uint64_t huge = std::uint64_t(1) << 62;
    EXPECT_EQ(capture_position(huge / 2, huge, huge), huge / 2);
}

TEST(PhraseCleanup, JoinRules) {
    const TwoTexts cases[] = {
        {"", "Hello there", "Hello there"},
        {"First part.", ", and then", "First part, and then"},
        {"First part.\n", "  next line", "First part.\nnext line"},
        {"First part.", "\nNew line", "First part.\nNew line"},
        {"Done.", "   ", "Done."},
        {"One.  ", "  Two.", "One. Two."},
    };
    for (const auto& c : cases) EXPECT_EQ(join_finished_text(c.a, c.b), c.expected) << c.a << " | " << c.b;
}

TEST(PhraseCleanup, BlockClosesAtFourHundredCharactersEndingASentence) {
    PhraseBlocks blocks;
    // Writes to the first character, so it needs a block that is not empty.
    auto capital_and_stop = [](const std::string& block) -> std::optional<std::string> {
        std::string out = block;
        out[0] = char(std::toupper(out[0]));
        return out + ".";
    };
    EXPECT_EQ(clean_up_phrase(blocks, "hello there", [](const std::string&) {
                  return std::optional<std::string>("Hello there");
              }),
              "Hello there");
    EXPECT_EQ(blocks.open_block, "hello there");
    EXPECT_TRUE(blocks.finished_text.empty());

    blocks = {};
    // 388 + 1 + 10 = 399. The cleaned text has 400 with its added stop, yet the block stays open.
    const std::string first(388, 'a');  // with " " and "bbbbbbbbbb" the block holds 399
    clean_up_phrase(blocks, first, capital_and_stop);
    clean_up_phrase(blocks, "bbbbbbbbbb", capital_and_stop);
    EXPECT_EQ(blocks.open_block.size(), 399u);
    EXPECT_TRUE(blocks.finished_text.empty());
    const std::string closed = clean_up_phrase(blocks, "c", capital_and_stop);
    EXPECT_TRUE(blocks.open_block.empty());
    EXPECT_EQ(blocks.finished_text, closed);
    // The raw block grows to 399 + 1 + 1 = 401 characters, and the added stop makes 402.
    EXPECT_EQ(closed.size(), 402u);
    // The next phrase is cleaned alone and joined after the closed block.
    EXPECT_EQ(clean_up_phrase(blocks, "next", capital_and_stop), closed + " Next.");
}

// The returned text leaves out the phrase, but its raw words wait in the open block, which is
// cleaned as a whole with the next phrase.
TEST(PhraseCleanup, FailedCleanupKeepsThePhraseInTheOpenBlock) {
    PhraseBlocks blocks{"Earlier.", ""};
    EXPECT_EQ(clean_up_phrase(blocks, "lost", [](const std::string&) { return std::nullopt; }), "Earlier.");
    EXPECT_EQ(blocks.open_block, "lost");
}

}  // namespace
}  // namespace mt::services::live_words
