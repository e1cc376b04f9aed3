// A whole take by the program itself on the headless compositor: the desktop's key binding runs
// "marrowtindle --toggle-recording" beside the running copy to start the take and again to stop
// it, the clip is heard from the test's own sound server and decoded by the tiny generated
// model, and the words are typed into the application in front, and History names it.
// On sway the words go to foot and the clipboard another application owned holds the same
// afterwards. There the running copy has no windows (GDK_BACKEND=x11 beside no X display) and
// the test answers its main window's events as the page does; with its windows on sway, its
// own page drives the take, the overlay is a layer surface, and the keys the user types during
// the take reach the application in front, named through sway's socket.
// On mutter the running copy has its windows on the compositor and its own page drives the
// take; the words go through the remote-desktop portal (the rig's stand-in in front of mutter)
// into an accessible GTK application, the one the accessibility bus names in front, and no
// clipboard is claimed: mutter offers none to programs. Mutter gives the keyboard to every
// window it maps, so no overlay shows there: keys the user types during the take stay with the
// application, and a notification says the take records.
// Under XWayland the words reach X11 applications: a GTK one through the X clipboard, xterm
// typed.

#include "base/text/utf16.h"
#include "platform/linux/child_process.h"
#include "platform/linux/desktop_session.h"
#include "platform/linux/notes_app.h"
#include "platform/linux/notification_service.h"
#include "platform/linux/poll_until.h"
#include "platform/linux/program_log.h"
#include "platform/linux/program_take.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/linux_wayland/wayland_rig.h"
#include "support/program_process.h"
#include "support/test_files.h"
#include "support/typed_keys.h"
#include "support/wait_limits.h"
#include "support/window_events.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FootInFront;
using testing::poll_until;
using testing::data_folder_with_model;
using testing::engine_fixtures;
using testing::program_log;
using testing::running_program;
using testing::saved_takes;

enum class Windows { None, OnTheCompositor };

// Without windows GTK is sent to an X display there is none of, while the program's Wayland
// services reach the compositor. The program's folders are the test's own, its runtime folder
// too: the compositor's socket, named relative to the session's runtime folder, is handed over
// by its full path.
std::vector<std::string> program_environment(Windows windows = Windows::None) {
    std::vector<std::string> environment;
    if (windows == Windows::None) environment.push_back("GDK_BACKEND=x11");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (wayland != nullptr && runtime != nullptr && wayland[0] != '/') {
        environment.push_back("WAYLAND_DISPLAY=" + std::string(runtime) + "/" + wayland);
    }
    return environment;
}

// A key binding's command, run as the compositor runs it: to its end, beside the running copy.
int run_action_command(const fs::path& root, const std::string& action) {
    mt::testing::Program command(root, {"--platform=linux", action}, program_environment());
    return command.wait();
}
int run_toggle_command(const fs::path& root) {
    return run_action_command(root, "--toggle-recording");
}

// Quick Recall opened by its key binding over the application in front, as its `times`th
// opening. The running copy answers the handover before Quick Recall opens and reads the
// application in front; an entry is chosen only in the open window.
bool open_quick_recall(const fs::path& root, std::size_t times) {
    return run_action_command(root, "--quick-recall") == 0 &&
           poll_until(
               [&] { return testing::program_log_count(root, "] Quick Recall: ") == times; },
               mt::testing::kEventLimit);
}

// The running copy's main window, once its set-up is complete, as a second start prints it: a
// copy with windows of its own prints nothing itself. Returned once the window the second start
// brought forward has the keyboard.
std::optional<mt::testing::MainWindow> running_copys_window(
    const fs::path& root, const std::vector<std::string>& environment) {
    if (!poll_until([&] { return program_log(root).contains("[SETUP] Setup complete!"); },
                    120s)) {
        return std::nullopt;
    }
    mt::testing::Program second(root, {"--platform=linux"}, environment);
    auto window = mt::testing::parse_url_line(second.read_line("the running copy's address"));
    if (second.wait() != 0 || !window) return std::nullopt;
    if (!mt::testing::main_window_has_keyboard(*window)) {
        ADD_FAILURE() << "the running copy's main window never had the keyboard";
        return std::nullopt;
    }
    return window;
}

// Until the copy running with windows of its own in `root` has its engine, and with it the
// microphone: its page starts it once shown.
bool engine_started(const fs::path& root) {
    return poll_until(
        [&] { return program_log(root).contains("Transcription engine initialized successfully"); },
        120s);
}

// The copy run with its windows on the compositor, past the first start's pages, so that its
// own page drives the take; the tiny generated model is its engine and the test's own sound
// server its microphone.
struct CopyWithItsPage {
    CopyWithItsPage() : data(data_folder_with_model(root.path())) {
        testing::mark_first_pages_done(data);
    }
    // Starts it; true once its engine runs.
    bool start() {
        if (!sound.ready()) return false;
        program.emplace(root.path(), std::vector<std::string>{"--platform=linux"},
                        program_environment(Windows::OnTheCompositor));
        return engine_started(root.path());
    }
    std::string log() const { return sound.log() + program_log(root.path()); }

    mt::testing::TemporaryFolder root;
    testing::SoundServer sound{root.path() / "sound"};
    const fs::path data;
    std::optional<mt::testing::Program> program;
};

// Until the running copy names `program` in front, as Quick Recall will read it: on mutter the
// copy hears of it from the accessibility bus, after the application itself says it has the
// keyboard.
bool copy_names_in_front(const mt::testing::MainWindow& window, const std::string& program) {
    return poll_until(
        [&] {
            (void)mt::testing::invoke(window, "store_previous_app");
            return mt::testing::invoke(window, "get_take_paste_app") == program;
        },
        mt::testing::kEventLimit);
}

// Quick Recall opened over `application`, once the running copy names it in front, and its
// entry "recalled" chosen: answered success and delivered.
void recall_reaches(const fs::path& root, const mt::testing::MainWindow& window,
                    const testing::ApplicationInFront& application) {
    ASSERT_TRUE(copy_names_in_front(window, application.program)) << program_log(root);
    ASSERT_TRUE(open_quick_recall(root, 1)) << program_log(root);
    const auto recalled = mt::testing::invoke(window, "paste_text_to_app", {{"text", "recalled"}});
    EXPECT_EQ(recalled, nullptr) << recalled.dump() << program_log(root);
    EXPECT_TRUE(application.holds("recalled")) << application.field();
}

// The program's decisions so far on leading a delivery with a space, as its log gives them.
struct SpacingDecisions {
    std::size_t made = 0;
    // Those where the program's reader withheld the field.
    std::size_t withheld = 0;
};

SpacingDecisions spacing_decisions(const fs::path& root) {
    const std::string log = program_log(root);
    const auto count = [&](std::string_view text) {
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    return {.made = count(": led by a space") + count(": not led by a space"),
            .withheld = count(": not led by a space, as the reader withheld the field")};
}

// After recall_reaches, Quick Recall opened again and Paste to App given "pasted": answered
// success and delivered apart from the entry before. A field the program's reader withheld (a
// call into the application that ran out of time on a loaded machine) gets the text as it is;
// the program says which before it delivers.
void paste_to_app_follows(const fs::path& root, const mt::testing::MainWindow& window,
                          const testing::ApplicationInFront& application) {
    ASSERT_TRUE(copy_names_in_front(window, application.program)) << program_log(root);
    ASSERT_TRUE(open_quick_recall(root, 2)) << program_log(root);
    const SpacingDecisions before = spacing_decisions(root);
    const auto pasted = mt::testing::invoke(window, "paste_to_previous_app", {{"text", "pasted"}});
    EXPECT_EQ(pasted, nullptr) << pasted.dump() << program_log(root);
    SpacingDecisions after;
    ASSERT_TRUE(poll_until([&] {
        after = spacing_decisions(root);
        return after.made > before.made;
    })) << program_log(root);
    const std::string apart = after.withheld > before.withheld ? "" : " ";
    EXPECT_TRUE(application.holds("recalled" + apart + "pasted"))
        << application.field() << program_log(root);
}

TEST(TakeOnWayland, AKeyBindingsTakeIsTypedIntoFootAndSavedWithItsName) {
    if (!testing::on_sway()) GTEST_SKIP() << "foot takes typing on wlroots";
    mt::testing::TemporaryFolder root;
    testing::SoundServer sound(root.path() / "sound");
    ASSERT_TRUE(sound.ready()) << sound.log();
    const fs::path data = data_folder_with_model(root.path());
    // What another application copied before the take.
    const std::string users_copy = "the user's own note";
    ASSERT_TRUE(
        testing::run("printf %s " + testing::quoted(users_copy) + " | wl-copy >/dev/null 2>&1"));

    mt::testing::Program program(root.path(), {"--platform=linux"}, program_environment());
    const auto window = mt::testing::parse_url_line(program.read_line("the main window's address"));
    ASSERT_TRUE(window) << program_log(root.path());
    ASSERT_EQ(mt::testing::invoke(*window, "initialize_engine"), nullptr);
    mt::testing::WindowEvents events(static_cast<std::uint16_t>(window->port), window->token);
    FootInFront foot((root.path() / "foot.txt").string());
    ASSERT_TRUE(foot.wait_until_focused());

    EXPECT_EQ(run_toggle_command(root.path()), 0);
    ASSERT_TRUE(events.wait_for("global-recording-started")) << program_log(root.path());
    ASSERT_TRUE(sound.play(engine_fixtures() / "speech-48k.wav")) << sound.log();
    EXPECT_EQ(run_toggle_command(root.path()), 0);
    ASSERT_TRUE(events.wait_for("global-toggle-recording")) << program_log(root.path());
    const auto stopped = mt::testing::invoke(*window, "stop_recording_and_transcribe");
    ASSERT_TRUE(stopped.is_object()) << stopped.dump();
    const std::string text = stopped.value("text", "");
    const std::string id = stopped.value("id", "");
    // The tiny generated model's own words, whatever they are.
    ASSERT_FALSE(text.empty()) << stopped.dump();
    const auto pasted = mt::testing::invoke(
        *window, "system_paste_transcription",
        {{"text", text}, {"recordId", id}, {"autoPaste", true}, {"autoCopy", false}});
    EXPECT_EQ(pasted, true) << pasted.dump() << program_log(root.path());

    EXPECT_TRUE(poll_until([&] { return foot.typed() == text; },
        mt::testing::kEventLimit)) << foot.typed();
    EXPECT_EQ(testing::run("wl-paste --no-newline"), users_copy);
    EXPECT_EQ(saved_takes(data / "marrowtindle.db"),
              std::vector<std::string>{id + "|" + text + "|system_hotkey|foot"});
    EXPECT_EQ(std::ranges::count(events.names(), "global-recording-error"), 0);
    program.signal_and_wait(SIGTERM);
}

// Quick Recall's entry and Paste to App go the take's road into foot: typed, as no paste
// keystroke reaches applications there, and apart from the word before. Both answered success
// before with nothing typed.
TEST(TakeOnWayland, QuickRecallAndPasteToAppTypeIntoFootApartFromTheWordBefore) {
    if (!testing::on_sway()) GTEST_SKIP() << "foot takes typing on wlroots";
    mt::testing::TemporaryFolder root;
    mt::testing::Program program(root.path(), {"--platform=linux"}, program_environment());
    const auto window = mt::testing::parse_url_line(program.read_line("the main window's address"));
    ASSERT_TRUE(window) << program_log(root.path());
    FootInFront foot((root.path() / "foot.txt").string());
    ASSERT_TRUE(foot.wait_until_focused());

    // Quick Recall opened over foot makes foot its target.
    ASSERT_TRUE(open_quick_recall(root.path(), 1)) << program_log(root.path());
    const auto recalled =
        mt::testing::invoke(*window, "paste_text_to_app", {{"text", "recalled"}});
    EXPECT_EQ(recalled, nullptr) << recalled.dump() << program_log(root.path());
    EXPECT_TRUE(poll_until([&] { return foot.typed() == "recalled"; },
        mt::testing::kEventLimit)) << foot.typed();

    ASSERT_TRUE(open_quick_recall(root.path(), 2)) << program_log(root.path());
    const auto pasted = mt::testing::invoke(*window, "paste_to_previous_app", {{"text", "pasted"}});
    EXPECT_EQ(pasted, nullptr) << pasted.dump() << program_log(root.path());
    EXPECT_TRUE(poll_until([&] { return foot.typed() == "recalled pasted"; },
        mt::testing::kEventLimit))
        << foot.typed();
    program.signal_and_wait(SIGTERM);
}

// On mutter, into an accessible GTK application: Quick Recall is an ordinary window there, and
// once it hides mutter gives the keyboard back to the application the entry is for; the entry is
// typed through the portal. Before, Quick Recall answered that the clipboard failed, which mutter
// offers programs none of. Paste to App must bring the application back to the front, which no
// program may do there: it says so and types nothing.
TEST(TakeOnWayland, OnMutterQuickRecallTypesThroughThePortalAndPasteToAppSaysItCannot) {
    if (testing::compositor() != "mutter")
        GTEST_SKIP() << "mutter takes text from programs only through the portal";
    ASSERT_EQ(testing::rig_keyboard().error(), "");
    testing::PortalBeforeMutter desktop;
    ASSERT_TRUE(desktop.portal().owned());
    mt::testing::TemporaryFolder root;
    const auto environment = program_environment(Windows::OnTheCompositor);
    mt::testing::Program program(root.path(), {"--platform=linux"}, environment);
    const auto window = running_copys_window(root.path(), environment);
    ASSERT_TRUE(window) << program_log(root.path());
    testing::NotesApp notes("Notes for Quick Recall");
    ASSERT_TRUE(notes.wait_for("focused", mt::testing::kEventLimit));
    ASSERT_NO_FATAL_FAILURE(recall_reaches(root.path(), *window, testing::application_of(notes)));

    ASSERT_TRUE(open_quick_recall(root.path(), 2)) << program_log(root.path());
    // Quick Recall in front, as the user sees it when they choose Paste to App: on a loaded
    // machine its window took the keyboard after the paste had found the notes still in front.
    ASSERT_TRUE(notes.wait_for("unfocused")) << notes.said();
    const auto pasted = mt::testing::invoke(*window, "paste_to_previous_app", {{"text", "pasted"}});
    EXPECT_EQ(pasted, "Could not switch back to " + running_program(notes) +
                          ", so nothing was pasted. Your text is in Marrowtindle.")
        << pasted.dump() << program_log(root.path());
    EXPECT_TRUE(program_log(root.path())
                    .contains("in-app paste: typed into " + running_program(notes) + ": false"));
    EXPECT_EQ(notes.text(), "recalled");
    program.signal_and_wait(SIGTERM);
}

// Quick Recall and Paste to App under XWayland, over an X11 application, the running copy's
// windows on the X display.
class XWaylandQuickRecall : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::xwayland_beside()) {
            GTEST_SKIP() << "needs sway with XWayland (MT_WAYLAND_XWAYLAND=1)";
        }
        program_.emplace(root_.path(), std::vector<std::string>{"--platform=linux"},
                         environment_);
        window_ = running_copys_window(root_.path(), environment_);
        ASSERT_TRUE(window_) << program_log(root_.path());
    }
    void TearDown() override {
        if (program_) program_->signal_and_wait(SIGTERM);
    }
    // Quick Recall's entry, then Paste to App, into `application`.
    void recall_and_paste_reach(const testing::ApplicationInFront& application) {
        ASSERT_NO_FATAL_FAILURE(recall_reaches(root_.path(), *window_, application));
        paste_to_app_follows(root_.path(), *window_, application);
    }

    mt::testing::TemporaryFolder root_;
    const std::vector<std::string> environment_ = program_environment();
    std::optional<mt::testing::Program> program_;
    std::optional<mt::testing::MainWindow> window_;
};

// Into a GTK application: pasted through the X clipboard the compositor serves, Ctrl+V sent
// through XTest, apart from the word before.
TEST_F(XWaylandQuickRecall, AndPasteToAppReachAnX11Application) {
    testing::NotesApp notes("X Notes for Quick Recall", 0, testing::NotesApp::Answers::promptly, "x11");
    ASSERT_TRUE(notes.wait_for("focused", mt::testing::kEventLimit));
    recall_and_paste_reach(testing::application_of(notes));
}

// xterm pastes no clipboard with a key (Shift+Insert pastes PRIMARY): Quick Recall's entry and
// Paste to App are typed into it through XTest, apart from the word before, and no "^V"
// reaches it.
TEST_F(XWaylandQuickRecall, AndPasteToAppTypeIntoXterm) {
    const auto typed_file = root_.path() / "xterm.txt";
    const pid_t xterm = testing::start_process(
        {"xterm", "-e", "sh", "-c", "stty raw -echo; cat > " + testing::quoted(typed_file.string())},
        {}, root_.path() / "xterm.log");
    ASSERT_GT(xterm, 0);
    ASSERT_TRUE(poll_until([&] { return fs::exists(typed_file); }, mt::testing::kEventLimit));
    const auto typed = [&] { return mt::testing::read_file(typed_file); };
    recall_and_paste_reach({.program = "xterm",
                            .holds =
                                [&](const std::string& text) {
                                    return poll_until([&] { return typed() == text; },
                                                      mt::testing::kEventLimit);
                                },
                            .field = typed});
    ::kill(xterm, SIGTERM);
    (void)testing::wait_for_exit(xterm, std::chrono::seconds(10));
}

TEST(TakeOnWayland, OnMutterAKeyBindingsTakeIsTypedThroughThePortalAndSavedWithItsName) {
    if (testing::compositor() != "mutter")
        GTEST_SKIP() << "mutter takes text from programs only through the portal";
    // A desktop's seat has its keyboard before any application starts.
    ASSERT_EQ(testing::rig_keyboard().error(), "");
    testing::PortalBeforeMutter desktop;
    ASSERT_TRUE(desktop.portal().owned());
    testing::NotificationService notifications;
    ASSERT_TRUE(notifications.owned());
    CopyWithItsPage copy;
    ASSERT_TRUE(copy.start()) << copy.log();
    testing::NotesApp notes("Notes for the take");
    ASSERT_TRUE(notes.wait_for("focused", mt::testing::kEventLimit));

    // The user types on while the take records: before, the overlay took the keyboard when
    // shown and these keys went to it.
    std::string text;
    ASSERT_NO_FATAL_FAILURE(testing::take_while_typing(
        copy.root.path(), copy.data, copy.sound, testing::application_of(notes),
        {.press_recording_key = [&] { return run_toggle_command(copy.root.path()) == 0; },
         .type =
             [](const std::string& keys) {
                 auto& keyboard = testing::rig_keyboard();
                 return std::ranges::all_of(keys, [&](char key) {
                     const auto keysym = static_cast<std::uint32_t>(key);
                     return keyboard.key(keysym, true) && keyboard.key(keysym, false);
                 });
             },
         .take_shown =
             [&] {
                 return poll_until([&] { return !notifications.shown().empty(); },
                                   mt::testing::kEventLimit) &&
                        notifications.shown()[0].title == "Recording";
             }},
        text));
    EXPECT_EQ(desktop.portal().seen().sessions, 1);
    // Typed whole: the user's clipboard is not claimed.
    EXPECT_TRUE(copy.log()
                    .contains("system_paste: no paste keystroke reaches " +
                              running_program(notes) + ", typing"))
        << copy.log();
    copy.program->signal_and_wait(SIGTERM);
}

// On sway with the program's own windows on the compositor, where the overlay is a layer
// surface that never takes the keyboard: the keys the user types during the take reach the
// application in front. Its application id ("org.example.Notes") is not the name of the program
// it runs (foot), as a GTK application's often is not: sway's own socket names the program, and
// the take is typed into that window, after the user's keys. Before, such an application
// counted as none, and the take went to the application used before it.
// (A GTK application itself takes no text on this seat: with no keyboard, GTK never counts its
// window as focused. The application id is what counts here.)
TEST(TakeOnWayland, OnSwayKeysTypedDuringATakeReachTheApplicationInFrontAndTheTakeFollows) {
    if (!testing::on_sway() || testing::xwayland_beside()) {
        GTEST_SKIP() << "sway's layer shell, with no X11 road beside it";
    }
    CopyWithItsPage copy;
    ASSERT_TRUE(copy.start()) << copy.log();
    FootInFront earlier((copy.root.path() / "earlier.txt").string());
    ASSERT_TRUE(earlier.wait_until_focused());
    FootInFront notes((copy.root.path() / "notes.txt").string(), "org.example.Notes");
    ASSERT_TRUE(notes.wait_until_focused());

    // The headless seat has no keyboard a test can press. An input method of the test's own
    // types into the surface that has the keyboard, as keys would; it is gone before the take
    // stops, and the program types (a seat takes one input method at a time).
    std::unique_ptr<SyntheticInput> users_keyboard;
    const auto type = [&](const std::string& keys) {
        if (!users_keyboard) {
            auto made = make_input_method_typing();
            if (!made) return false;
            users_keyboard = std::move(*made);
        }
        const auto typed = mt::testing::typed_keys(base::text::utf16::to_utf16(keys));
        return users_keyboard->send(typed, 1) == typed.size();
    };
    // foot's screen is read by no program: the take cannot know what the user typed there,
    // and follows it without a space.
    const testing::ApplicationInFront application{
        .program = "foot",
        .apart = "",
        .holds = [&](const std::string& text) {
            return poll_until([&] { return notes.typed() == text; }, mt::testing::kEventLimit);
        },
        .field = [&] { return notes.typed(); }};
    std::string text;
    ASSERT_NO_FATAL_FAILURE(testing::take_while_typing(
        copy.root.path(), copy.data, copy.sound, application,
        {.press_recording_key =
             [&] {
                 users_keyboard.reset();
                 return run_toggle_command(copy.root.path()) == 0;
             },
         .type = type},
        text));
    EXPECT_EQ(earlier.typed(), "");
    copy.program->signal_and_wait(SIGTERM);
}

// Under XWayland, a whole take by the key binding into an X11 application, the program's own
// windows native on the compositor as GTK makes them there: pasted through the X clipboard the
// compositor serves, with the user's copy back on it afterwards, while the keys the user types
// during the take reach the application too (the overlay, a layer surface, never takes the
// keyboard).
TEST(XWaylandTake, AKeyBindingsTakeReachesAnX11ApplicationWhileTheUserTypesOn) {
    if (!testing::xwayland_beside()) {
        GTEST_SKIP() << "needs sway with XWayland (MT_WAYLAND_XWAYLAND=1)";
    }
    const std::string users_copy = "the user's own note";
    ASSERT_TRUE(
        testing::run("printf %s " + testing::quoted(users_copy) + " | wl-copy >/dev/null 2>&1"));
    CopyWithItsPage copy;
    ASSERT_TRUE(copy.start()) << copy.log();
    testing::NotesApp notes("X Notes for the take", 0, testing::NotesApp::Answers::promptly, "x11");
    ASSERT_TRUE(notes.wait_for("focused", mt::testing::kEventLimit));
    testing::OtherClient user;
    ASSERT_NE(user.display(), nullptr);

    std::string text;
    ASSERT_NO_FATAL_FAILURE(testing::take_while_typing(
        copy.root.path(), copy.data, copy.sound, testing::application_of(notes),
        {.press_recording_key = [&] { return run_toggle_command(copy.root.path()) == 0; },
         .type =
             [&](const std::string& keys) {
                 user.type_text(keys);
                 return true;
             }},
        text));
    EXPECT_EQ(notes.focus_losses(), 0) << notes.said() << copy.log();
    EXPECT_TRUE(poll_until([&] { return testing::x_clipboard_text() == users_copy; },
                           mt::testing::kEventLimit))
        << testing::x_clipboard_text().value_or("(none)");
    copy.program->signal_and_wait(SIGTERM);
}

}  // namespace
}  // namespace mt::platform::linux_impl
