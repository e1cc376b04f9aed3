/*
 * Checks the step from a plain menu state to the menu's lines, with no tray, database or threads
 * involved. A state goes through build_tray_menu_model, and menu_text turns the result into one
 * string, so order, separators, ids, labels and disabled marks are compared together. The label
 * helpers for preview, time and streak are also called directly, at the values where their output
 * changes.
 */
#include "app/desktop/tray_menu.h"
#include "tray_menu_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

TEST(TrayMenu, IdleMenuBeforeTheDatabaseOpens) {
    // A default state has auto-paste on and hands-free off. With no sets, no update and no take,
    // the submenu, the update line and the pause item are left out altogether.
    EXPECT_EQ(menu_text(build_tray_menu_model({})),
              "status | Ready (disabled)\n"
              "last-transcription | No transcriptions yet (disabled)\n"
              "words-today | Words today: 0 (disabled)\n"
              "time-saved | Time saved: 0 min (disabled)\n"
              "streak | Streak: 0 days (disabled)\n"
              "----\n"
              "toggle-auto-paste | Auto-paste: ON\n"
              "toggle-wake-word | Hands-free: OFF\n"
              "----\n"
              "toggle | Start Recording\n"
              "show | Show Marrowtindle\n"
              "quit | Quit\n");
}

TEST(TrayMenu, RecordingWithSetsAndAnUpdate) {
    TrayMenuState state;
    state.recording = true;
    state.hands_free_on = true;
    state.auto_paste = false;
    // The figures are the latest text, the words, the minutes saved and the streak. The text is
    // trimmed before it is quoted, 61 minutes read as "1h 1m", and a streak of 1 takes the
    // singular "day".
    state.figures = {"  Patient seen today.  ", 1234, 61, 1};
    state.vocab_sets = {{"Cardiology", true}, {"cardiology", false}};
    state.update_version = "  1.7.0 ";
    EXPECT_EQ(menu_text(build_tray_menu_model(state)),
              "update | Update available: 1.7.0\n"
              "----\n"
              "status | Recording... (disabled)\n"
              "last-transcription | \"Patient seen today.\" (disabled)\n"
              "words-today | Words today: 1234 (disabled)\n"
              "time-saved | Time saved: 1h 1m (disabled)\n"
              "streak | Streak: 1 day (disabled)\n"
              "----\n"
              "toggle-auto-paste | Auto-paste: OFF\n"
              "toggle-wake-word | Hands-free: ON\n"
              "> Vocabulary sets\n"
              "  vocab-set:Cardiology | [x] Cardiology\n"
              "  vocab-set:cardiology | [ ] cardiology\n"
              "----\n"
              "toggle | Stop Recording\n"
              "toggle-pause | Pause Recording\n"
              "show | Show Marrowtindle\n"
              "quit | Quit\n");
}

TEST(TrayMenu, PausedTakeAndBlankUpdate) {
    TrayMenuState state;
    state.recording = true;
    state.paused = true;
    // Blank counts as no update, so the status stays the first line.
    state.update_version = "   ";
    const std::string text = menu_text(build_tray_menu_model(state));
    EXPECT_TRUE(text.starts_with("status | Paused (disabled)\n")) << text;
    EXPECT_NE(text.find("toggle-pause | Resume Recording\n"), std::string::npos);
    // Paused without a take shows Ready and no pause item.
    state.recording = false;
    const std::string idle = menu_text(build_tray_menu_model(state));
    EXPECT_TRUE(idle.starts_with("status | Ready")) << idle;
    EXPECT_EQ(idle.find("toggle-pause"), std::string::npos);
}

TEST(TrayMenu, PreviewCountsCharactersNotBytes) {
    const std::string forty(40, 'a');
    // Forty characters are the longest text shown whole; the 41st is replaced by three dots.
    EXPECT_EQ(tray_preview_label(forty), "\"" + forty + "\"");
    EXPECT_EQ(tray_preview_label(forty + "b"), "\"" + forty + "...\"");
    // The wide space U+3000 is trimmed like the ASCII ones. A blank text gives empty quotes, while
    // an empty or absent one gives the placeholder.
    EXPECT_EQ(tray_preview_label(" \t\n\u3000 "), "\"\"");
    EXPECT_EQ(tray_preview_label(std::string()), "No transcriptions yet");
    EXPECT_EQ(tray_preview_label(std::nullopt), "No transcriptions yet");
    std::string accented;
    for (int i = 0; i < 41; ++i) accented += "\xC3\xA9";  // é
    // The letter takes two bytes in UTF-8, so 41 of them are 82 bytes. The cut after 40 characters
    // falls at byte 80, between two letters.
    EXPECT_EQ(tray_preview_label(accented), "\"" + accented.substr(0, 80) + "...\"");
}

TEST(TrayMenu, FormatsTimeSavedAndStreaks) {
    struct Case {
        double minutes;
        const char* text;
    };
    // Rounding to whole minutes comes before the split into hours: 59.5 becomes 60 and reads "1h",
    // not "60 min". Zero minutes are dropped after the hours, as with 120.2, and negative or
    // undefined values read as "0 min".
    const Case cases[] = {{59.4, "59 min"}, {59.5, "1h"},  {61, "1h 1m"},           {120.2, "2h"},
                          {0, "0 min"},     {-5, "0 min"}, {std::nan(""), "0 min"}, {125, "2h 5m"}};
    for (const auto& c : cases) EXPECT_EQ(format_time_saved(c.minutes), c.text) << c.minutes;
    EXPECT_EQ(format_streak(0), "Streak: 0 days");
    EXPECT_EQ(format_streak(1), "Streak: 1 day");
    EXPECT_EQ(format_streak(2), "Streak: 2 days");
}

}  // namespace
}  // namespace mt::app
