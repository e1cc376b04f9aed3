/*
 * Feeds fixed texts to the decoder output filter and compares the whole result, so a change in any
 * stage shows up as a changed string. The repair for healthcare takes is reached through installed
 * links, which the healthcare test sets and clears again. The sentence splitter and the two key
 * functions are checked directly, without going through the filter.
 */
#include "services/engines/decoder_output_filter.h"

#include <gtest/gtest.h>

#include "services/engines/engine_links.h"

namespace mt::services {
namespace {

struct FilterCase {
    const char* input;
    // Passed on as the filter's second argument. One text stands in the table with both values,
    // and its echoing last sentence goes only when this is true.
    bool check_echo_tail;
    const char* expected;
};

TEST(DecoderOutputFilter, StagesRemoveWhatNobodySaid) {
    const FilterCase cases[] = {
        {"", false, ""},
        {"   ", false, ""},
        // Whole texts that are stock phrases (stages 8 and 10).
        {"Thank you.", false, ""},
        {"Okay!", false, ""},
        {"Thanks for watching!", false, ""},
        {"Bye.", false, ""},
        {"Subtitles by the Amara.org community", false, ""},
        // "thank you" is never stripped as a trailing phrase.
        {"The patient is stable. Thank you.", false, "The patient is stable. Thank you."},
        {"The patient is stable. You.", false, "The patient is stable"},
        {"The patient is stable! Thanks for watching.", false, "The patient is stable!"},
        {"and then I said you", false, "and then I said you"},
        // Repeated sentences (stage 3): short ones stay, decimals do not end sentences.
        {"Yes. Yes.", false, "Yes. Yes."},
        {"The dose is 2.5 mg. The dose is 2.5 mg.", false, "The dose is 2.5 mg."},
        // Suspicious tail sentence with an opener (stage 4), whatever check_echo_tail says.
        {"We reviewed the imaging results today. As a result we reviewed the imaging results today.", false,
         "We reviewed the imaging results today."},
        // A loop of near-repeats at the end of a window (stage 6).
        {"The patient reports mild chest pain since yesterday morning. The patient reports mild chest pain since "
         "yesterday. Patient reports mild chest pain since yesterday morning again.",
         false, "The patient reports mild chest pain since yesterday morning."},
        // An echoing final sentence goes only where more audio follows (stage 7).
        {"We discussed the treatment plan with the family in detail. Then the treatment plan with the family.", true,
         "We discussed the treatment plan with the family in detail."},
        {"We discussed the treatment plan with the family in detail. Then the treatment plan with the family.", false,
         "We discussed the treatment plan with the family in detail. Then the treatment plan with the family."},
        // Repeated tail words (stage 9); five words are never cut.
        {"the scan shows no acute findings no acute findings", false, "the scan shows no acute findings"},
        {"one two one two one", false, "one two one two one"},
    };
    for (const auto& c : cases) {
        // The input is printed on a mismatch, since the loop goes on after a failed row and the
        // line number is the same for each.
        EXPECT_EQ(filter_decoder_output(c.input, c.check_echo_tail), c.expected) << c.input;
    }
}

// A stand-alone repair for the links, so the test depends only on whether the filter calls it.
std::string doubled_to_single(std::string_view text) {
    std::string out(text);
    const std::string doubled = "mellitus mellitus";
    // The search starts from the front after each replacement, so a run of three words shrinks to
    // two and then to one. Each pass shortens the text, which ends the loop.
    for (std::size_t at; (at = out.find(doubled)) != std::string::npos;) out.replace(at, doubled.size(), "mellitus");
    return out;
}

TEST(DecoderOutputFilter, HealthcareRepairRunsOnlyForHealthcareTakes) {
    // Static, so the lambda below reads it without a capture and sees the change made after the
    // links are installed.
    static bool healthcare = false;
    EngineLinks links;
    links.is_healthcare_take = [] { return healthcare; };
    links.collapse_decoder_repetitions = [](std::string_view text) { return doubled_to_single(text); };
    install_engine_links(links);
    const char* input = "History of diabetes mellitus mellitus type two.";
    // With the flag off the doubled word must survive, which also shows that no general stage
    // removes this short repeat.
    EXPECT_EQ(filter_decoder_output(input, false), input);
    healthcare = true;
    EXPECT_EQ(filter_decoder_output(input, false), "History of diabetes mellitus type two.");
    // Empty links replace the lambdas, so later tests in this process do not run the healthcare
    // repair.
    install_engine_links({});
}

TEST(DecoderOutputFilter, SentencePiecesGiveBackTheText) {
    // Covers a closing quote after the full stop, a decimal point, a run of dots and a double
    // space. Each piece keeps its end marks and the blanks after them.
    const std::string text = "Hi! \"Yes.\" It is 2.5 mg... really?  Ok";
    const auto pieces = split_sentences(text);
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0], "Hi! ");
    EXPECT_EQ(pieces[1], "\"Yes.\" ");
    EXPECT_EQ(pieces[2], "It is 2.5 mg... ");
    EXPECT_EQ(pieces[3], "really?  ");
    EXPECT_EQ(pieces[4], "Ok");
    std::string joined;
    // Held in a variable so the text outlives the loop even if the pieces only refer to it.
    // Joining them must lose no character.
    const std::string longer = text + "x";
    for (auto piece : split_sentences(longer)) joined += piece;
    EXPECT_EQ(joined, text + "x");
    // The apostrophe and the hyphen vanish without leaving a gap, so two joined words become one
    // key.
    EXPECT_EQ(alnum_key("Don't-stop!"), "dontstop");
    // Lower-casing reaches accented letters too, and a word made only of punctuation gives an
    // empty key.
    EXPECT_EQ(loop_word_key("ÉTÉ?!\""), "été");
    EXPECT_EQ(loop_word_key("?!"), "");
}

}  // namespace
}  // namespace mt::services
