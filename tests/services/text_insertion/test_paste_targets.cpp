#include "insertion_fixture.h"
#include "services/text_insertion/insertion_messages.h"

#include <fmt/format.h>

namespace mt::services::text_insertion {
namespace {

using PasteTargetTest = InsertionTest;

TEST_F(PasteTargetTest, ExecutableNamesLoseOnlyLowerOrUpperExeEndings) {
    struct Row {
        std::u16string path;
        std::optional<std::string> name;
    };
    const Row rows[] = {
        {u"C:\\Apps\\Tool.Exe", "Tool.Exe"},
        {u"C:\\Apps\\double.exe.exe", "double"},
        {u"C:\\Apps\\LOUD.EXE", "LOUD"},
        {u"C:\\Apps\\mixed.EXE.exe", "mixed"},
        {u"C:\\Apps\\order.exe.EXE", "order.exe"},  // ".exe" first, then ".EXE"
        {u"C:\\Apps\\.exe", std::nullopt},
        {u"", std::nullopt},
    };
    std::uint32_t pid = 10;
    for (const auto& row : rows) {
        desktop.add_process(++pid, {row.path});
        const auto window = desktop.add_window({pid});
        EXPECT_EQ(process_exe_name(insertion, window), row.name)
            << base::text::utf16::from_utf16(row.path);
    }
}

TEST(ChoosePasteTarget, FirstMatchingRowWins) {
    const ForegroundApp start{"Word", 1, 1}, stop{"Excel", 2, 2}, last{"Notes", 3, 3};
    struct Row {
        std::optional<ForegroundApp> start;
        StopFront stop;
        std::optional<ForegroundApp> last;
        bool live;
        std::optional<std::string> name;
        std::string reason;
    };
    const Row rows[] = {
        {start, stop, last, true, "Word", "start app, live typed text is there"},
        {start, stop, last, false, "Excel", "app in front at stop"},
        {start, StopSeenNone{}, last, false, "Word", "start app, Marrowtindle was in front at stop"},
        {start, StopNotSeen{}, last, false, "Word", "start app, no stop target seen"},
        {start, StopUnnamed{}, last, true, "Word", "start app, live typed text is there"},
        {start, StopUnnamed{}, last, false, std::nullopt, "the app in front at stop cannot be named"},
        {std::nullopt, StopSeenNone{}, last, true, "Notes", "last app used"},
        {std::nullopt, StopNotSeen{}, std::nullopt, false, std::nullopt, "no app known"},
    };
    for (const auto& row : rows) {
        auto chosen = choose_paste_target(row.start, row.stop, row.last, row.live);
        EXPECT_EQ(chosen.app ? std::optional(chosen.app->name) : std::nullopt, row.name);
        EXPECT_EQ(chosen.reason, row.reason);
    }
}

TEST_F(PasteTargetTest, TrackerRemembersOtherAppsButNeverItselfOrTheShell) {
    const auto word = add_app("WINWORD", 20);
    track_paste_target_cycle(insertion);
    EXPECT_EQ(insertion.targets.previous_app.get(), word.record());

    // This program, then the desktop: the last real application stays remembered.
    const auto own = desktop.add_window({1000, 0, u"AppWindow"});
    desktop.set_foreground(own);
    track_paste_target_cycle(insertion);
    desktop.add_process(30, {u"C:\\Windows\\explorer.exe"});
    const auto shell_window = desktop.add_window({30, 0, u"WorkerW"});
    desktop.set_foreground(shell_window);
    track_paste_target_cycle(insertion);
    EXPECT_EQ(insertion.targets.previous_app.get(), word.record());
    EXPECT_EQ(foreground_app(insertion)->name, "explorer");
    EXPECT_FALSE(foreground_app_outside_shell(insertion));

    // The taskbar in any letter case is no target either.
    const auto taskbar = desktop.add_window({30, 0, u"shell_traywnd"});
    desktop.set_foreground(taskbar);
    EXPECT_FALSE(foreground_app_outside_shell(insertion));
    EXPECT_EQ(current_paste_target(insertion), "WINWORD");
}

// An application whose program could not be named stood in front, and the take was typed into
// the application used before it, raised over the user's window. Now no other application
// stands in for it: nothing is raised, and the reply says the text is on the clipboard.
TEST_F(PasteTargetTest, AnUnnamedApplicationInFrontIsNeverReplacedByAnother) {
    const auto word = add_app("WINWORD", 20, u"Edit", u"");
    track_paste_target_cycle(insertion);
    ASSERT_EQ(insertion.targets.previous_app.get(), word.record());
    // A window whose process cannot be read (no such process is listed).
    const auto unnamed = desktop.add_window({77, 0, u"org.example.Notes"});
    desktop.set_foreground(unnamed);
    EXPECT_TRUE(unnamed_app_in_front(insertion));
    EXPECT_EQ(current_paste_target(insertion), std::nullopt);
    EXPECT_EQ(system_paste_transcription(insertion, {"hello"}),
              (std::expected<bool, std::string>(std::unexpected(
                  fmt::format(fmt::runtime(kNoAppToPasteInto), "Ctrl+V")))));
    EXPECT_EQ(desktop.foreground_window(), unnamed);
    EXPECT_EQ(field_text(word), "");
    EXPECT_EQ(clipboard_text(), "hello");
    // Paste to App has no application used before it either.
    EXPECT_FALSE(paste_to_previous_app(insertion, "again", false));
    EXPECT_EQ(field_text(word), "");

    // This program's own windows and the shell are not unnamed applications.
    desktop.set_foreground(desktop.add_window({1000, 0, u"AppWindow"}));
    EXPECT_FALSE(unnamed_app_in_front(insertion));
    desktop.set_foreground(desktop.add_window({78, 0, u"com.marrowtindle.healthcare"}));
    EXPECT_FALSE(unnamed_app_in_front(insertion));
}

TEST_F(PasteTargetTest, HotkeyTakeFollowsTheUserWithinOneCycleUntilLiveTyping) {
    const auto word = add_app("WINWORD", 20);
    shell.visible["overlay"] = true;
    set_take_paste_target(insertion, word.record());
    insertion.flags.hotkey_take->store(true);
    const auto excel = add_app("EXCEL", 21);
    track_paste_target_cycle(insertion);
    EXPECT_EQ(get_take_paste_target(insertion), excel.record());
    EXPECT_EQ(insertion.targets.take_paste_app_name.get(), "EXCEL");
    EXPECT_EQ(shell.taken_calls(), std::vector<std::string>{"setTargetApp EXCEL"});
    EXPECT_TRUE(log.has_message("[Paste target] follow: WINWORD -> EXCEL"));

    // Once live typing typed something, the target stays.
    insertion.flags.live_typed_count->store(3);
    desktop.set_foreground(word.window);
    track_paste_target_cycle(insertion);
    EXPECT_EQ(get_take_paste_target(insertion), excel.record());

    // A take that is no longer recording stops following for good.
    insertion.flags.live_typed_count->store(0);
    shell.recording = false;
    track_paste_target_cycle(insertion);
    EXPECT_FALSE(insertion.flags.hotkey_take->load());
    EXPECT_EQ(get_take_paste_target(insertion), excel.record());
}

}  // namespace
}  // namespace mt::services::text_insertion
