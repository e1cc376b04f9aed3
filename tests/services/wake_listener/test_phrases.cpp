#include "services/wake_listener/command_phrases.h"
#include "services/wake_listener/end_of_take_phrases.h"

#include <gtest/gtest.h>

namespace mt::services::wake_listener {
namespace {

TEST(CommandPhrases, NormalFormKeepsLettersDigitsAndTheAsciiApostrophe) {
    struct Case {
        const char* text;
        const char* normal;
    };
    const Case cases[] = {
        {"  Wake, UP!  ", "wake up"},
        {"Paul's recording.", "paul's recording"},
        {"Paul\u2019s recording", "paul s recording"},
        {"...!?", ""},
        {"", ""},
        {"Ünter 3\u00bd\tSTRASSE", "ünter 3½ strasse"},
        {"go\u00a0to\u3000sleep", "go to sleep"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_command_phrase(c.text), c.normal) << c.text;
}

TEST(CommandPhrases, EachTakeStateAcceptsOnlyItsOwnWholePhrases) {
    using enum TakeState;
    struct Case {
        const char* text;
        TakeState state;
        std::optional<WakeCommand> command;
    };
    const Case cases[] = {
        {"Wake up.", Idle, WakeCommand::Start},
        {" WAKE, up! ", Idle, WakeCommand::Start},
        {"Wake up now", Idle, std::nullopt},
        {"wake up", Recording, std::nullopt},
        {"Go to sleep.", Recording, WakeCommand::Stop},
        {"Go to sleep.", Paused, WakeCommand::Stop},
        {"go to sleep", Idle, std::nullopt},
        {"Pause recording.", Recording, WakeCommand::Pause},
        {"pause record it", Recording, WakeCommand::Pause},
        {"Pause recorded", Recording, WakeCommand::Pause},
        {"Paul's recording.", Recording, WakeCommand::Pause},
        {"Paul\u2019s recording.", Recording, std::nullopt},
        {"pause recording", Paused, std::nullopt},
        {"Resume recording!", Paused, WakeCommand::Resume},
        {"resume recorded", Paused, WakeCommand::Resume},
        {"resume recording", Recording, std::nullopt},
        {"...", Idle, std::nullopt},
        {"", Recording, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(phrase_command(c.text, c.state), c.command) << c.text;
}

TEST(EndOfTakePhrases, SleepPhraseIsRemovedOnlyAtTheEnd) {
    struct Case {
        const char* text;
        const char* stripped;
    };
    const Case cases[] = {
        {"Send the report. Go to sleep.", "Send the report."},
        {"I will go to sleep now", "I will go to sleep now"},
        {"go to sleep", ""},
        {"Call me back, go to sleep", "Call me back"},
        {"Notes - ;go to sleep", "Notes"},
        {"to sleep", "to sleep"},
        {"Done:  GO TO SLEEP!", "Done"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_sleep_phrase(c.text), c.stripped) << c.text;
}

TEST(EndOfTakePhrases, PausePhrasesAreRemovedOnlyAsSentencesOfTheirOwn) {
    struct Case {
        const char* text;
        std::uint64_t limit;
        const char* stripped;
        std::uint64_t removed;
    };
    const Case cases[] = {
        {"First part. Pause recording. Second part.", 1, "First part. Second part.", 1},
        {"First part. Pause recording. Second part.", 0, "First part. Pause recording. Second part.", 0},
        {"We should pause recording devices", 1, "We should pause recording devices", 0},
        {"Notes, pause recording. Then more", 1, "Notes. Then more", 1},
        // The last ones go first.
        {"A. Pause recording. B. Pause recorded. C. Paul's recording. D", 2,
         "A. Pause recording. B. C. D", 2},
        {"A. Pause recording. B. Pause recorded. C. Paul's recording. D", 5, "A. B. C. D", 3},
        {"Pause record it", 1, "", 1},
        {"Notes, pause recording", 1, "Notes", 1},
        {"Send it new line pause recording Then", 1, "Send it new line Then", 1},
        {"Send it comma pause recording.", 1, "Send it comma", 1},
        {"Pause, recording.", 1, "Pause, recording.", 0},
        {"Say pause recording then", 1, "Say pause recording then", 0},
        {"Fine. pause recording Élan", 1, "Fine. Élan", 1},
    };
    for (const auto& c : cases) {
        const auto [text, removed] = strip_pause_phrases(c.text, c.limit);
        EXPECT_EQ(text, c.stripped) << c.text;
        EXPECT_EQ(removed, c.removed) << c.text;
    }
}

TEST(EndOfTakePhrases, WordCharactersOfAnyScript) {
    EXPECT_FALSE(has_word_characters("..."));
    EXPECT_FALSE(has_word_characters(""));
    EXPECT_FALSE(has_word_characters(" ,;!\u2019 "));
    EXPECT_TRUE(has_word_characters("...a"));
    EXPECT_TRUE(has_word_characters("7"));
    EXPECT_TRUE(has_word_characters("\u4e2d"));
}

}  // namespace
}  // namespace mt::services::wake_listener
