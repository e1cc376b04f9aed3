// The program itself on the real desktop: with a display it opens a real main window showing the
// main page; without one it runs headless, says why, and prints the main page's address.

#include "child_process.h"
#include "desktop_session.h"
#include "managed_windows.h"
#include "notes_app.h"
#include "other_clipboard.h"
#include "poll_until.h"
#include "program_log.h"
#include "program_take.h"
#include "sound_server.h"
#include "program/program_module.h"
#include "support/program_process.h"
#include "support/test_files.h"
#include "support/wait_limits.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace mt::platform::linux_impl {
namespace {

using testing::poll_until;

using namespace std::chrono_literals;

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The top-level windows: those the window manager lists, or the root's children on a display
// with no window manager.
std::vector<Window> top_level_windows(Display* display) {
    const Window root = DefaultRootWindow(display);
    std::vector<Window> windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 1024,
                           False, XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
        data != nullptr && type == XA_WINDOW) {
        const auto* listed = reinterpret_cast<const unsigned long*>(data);
        windows.assign(listed, listed + count);
    } else {
        Window its_root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int child_count = 0;
        if (XQueryTree(display, root, &its_root, &parent, &children, &child_count) &&
            children != nullptr) {
            windows.assign(children, children + child_count);
            XFree(children);
        }
    }
    if (data != nullptr) XFree(data);
    return windows;
}

// The viewable top-level window of process `pid`, if any.
std::optional<ScreenRect> shown_window_of(Display* display, pid_t pid) {
    const Window root = DefaultRootWindow(display);
    Atom type = None;
    int format = 0;
    unsigned long left = 0;
    std::optional<ScreenRect> found;
    const std::vector<Window> windows = top_level_windows(display);
    for (std::size_t i = 0; i < windows.size() && !found; ++i) {
        unsigned char* pid_data = nullptr;
        unsigned long pid_count = 0;
        if (XGetWindowProperty(display, windows[i], XInternAtom(display, "_NET_WM_PID", False), 0,
                               1, False, XA_CARDINAL, &type, &format, &pid_count, &left,
                               &pid_data) == Success &&
            pid_data != nullptr && pid_count == 1 &&
            *reinterpret_cast<const unsigned long*>(pid_data) == static_cast<unsigned long>(pid)) {
            XWindowAttributes attributes;
            Window child = 0;
            int x = 0;
            int y = 0;
            if (XGetWindowAttributes(display, windows[i], &attributes) &&
                attributes.map_state == IsViewable &&
                XTranslateCoordinates(display, windows[i], root, 0, 0, &x, &y, &child)) {
                found = ScreenRect{x, y, attributes.width, attributes.height};
            }
        }
        if (pid_data != nullptr) XFree(pid_data);
    }
    return found;
}

// Waits until process `pid` shows a main window with a page drawn in it on `client`'s display:
// its web process is then running and has drawn.
::testing::AssertionResult main_page_drawn(const testing::OtherClient& client, pid_t pid) {
    std::optional<ScreenRect> window;
    const bool drawn = poll_until([&] {
        window = shown_window_of(client.display(), pid);
        if (!window || window->width < 200 || window->height < 200) return false;
        const auto pixels =
            client.screen_pixels(window->x, window->y, window->width, window->height);
        return testing::most_common_colour_share(pixels) < 0.95;
    });
    if (drawn) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << (window ? "the main window stays blank" : "no main window appeared");
}

TEST(ProgramOnTheDesktop, OpensARealMainWindowShowingTheMainPage) {
    mt::testing::TemporaryFolder root;
    mt::testing::Program program(root.path(), {"--platform=linux"});
    testing::OtherClient client;
    ASSERT_NE(client.display(), nullptr) << "no X display: run through scripts/desktop-session";
    EXPECT_TRUE(main_page_drawn(client, program.pid()));
    // With a window to show, nothing is printed for a browser to open.
    EXPECT_EQ(program.line_within(10ms), "");
    const int status = program.signal_and_wait(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// An X server of the test's own, on a display number no other server holds, to take away.
class OwnXServer {
  public:
    explicit OwnXServer(const std::filesystem::path& log) {
        for (int number = 300 + ::getpid() % 400; number < 1000 && pid_ < 0; number += 7) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
            const std::string name = ":" + std::to_string(number);
            const pid_t started = testing::start_process(
                {"Xvfb", name, "-nolisten", "tcp", "-screen", "0", "800x600x24"}, {}, log);
            if (started < 0) return;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            int status = 0;
            poll_until([&] {
                return std::filesystem::exists(socket) || ::waitpid(started, &status, WNOHANG) != 0;
            });
            if (::waitpid(started, &status, WNOHANG) == 0 && std::filesystem::exists(socket)) {
                pid_ = started;
                name_ = name;
            }
        }
    }
    ~OwnXServer() { take_away(); }
    const std::string& name() const { return name_; }
    void take_away() {
        if (pid_ < 0) return;
        ::kill(pid_, SIGKILL);
        testing::wait_for_exit(pid_, 10s);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// Files the run leaves in its folders that say it is still running.
std::vector<std::string> markers_left(const std::filesystem::path& root, pid_t pid) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if ((name.starts_with("session.") && name.ends_with(".marker")) ||
            name == std::to_string(pid) + ".json") {
            left.push_back(name);
        }
    }
    return left;
}

// Before, the program ended with code 1 and no log line when its X server went away, and its
// session and hot-key markers stayed: the next start reported an unclean exit.
TEST(ProgramOnTheDesktop, LosingTheDisplayEndedWithCodeOneAndLeftTheMarkers) {
    mt::testing::TemporaryFolder root;
    OwnXServer server(root.path() / "xvfb.log");
    ASSERT_FALSE(server.name().empty()) << "no X server could start";
    mt::testing::Program program(root.path(), {"--platform=linux"}, {"DISPLAY=" + server.name()});
    ASSERT_TRUE(poll_until(
        [&] { return testing::program_log(root.path()).contains("[SETUP] Setup complete!"); },
        120s))
        << testing::program_log(root.path());
    ASSERT_FALSE(markers_left(root.path(), program.pid()).empty());
    // The display goes once the page is up: while WebKit starts its web process, a lost display
    // ends the web process and WebKit aborts the program.
    {
        testing::OtherClient client(server.name());
        ASSERT_NE(client.display(), nullptr) << "the test's own X server took no client";
        ASSERT_TRUE(main_page_drawn(client, program.pid())) << testing::program_log(root.path());
    }

    server.take_away();
    // Seen ended, but left for Program to reap.
    ASSERT_TRUE(poll_until([&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(program.pid()), &info,
                        WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == program.pid();
    })) << "the program did not end";
    const int status = program.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = testing::program_log(root.path());
    EXPECT_TRUE(log.contains("The connection to the X display " + server.name() +
                             " was lost: the program ends"))
        << log;
    EXPECT_TRUE(log.contains("Clean exit after the display went away")) << log;
    EXPECT_EQ(markers_left(root.path(), program.pid()), std::vector<std::string>{});
}

// Started beside a running copy in the same folders: hands over and ends.
// The loader writes the files each start maps to `root`/loads.PID.
int second_start(const std::filesystem::path& root, std::vector<std::string> arguments,
                 std::string& printed) {
    mt::testing::Program second(root, std::move(arguments),
                                {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (root / "loads").string()});
    printed = second.read_line();
    return second.wait();
}

bool a_start_loaded_the_program_module(const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (!entry.path().filename().string().starts_with("loads.")) continue;
        if (mt::testing::read_file(entry.path()).contains(program::kProgramModuleName)) return true;
    }
    return false;
}

bool set_up(const std::filesystem::path& root) {
    return poll_until(
        [&] { return testing::program_log(root).contains("[SETUP] Setup complete!"); });
}

// The running copy's main window once its set-up is complete, as a second start prints it, and
// once the window that start brought forward has the keyboard.
std::optional<mt::testing::MainWindow> set_up_window(const std::filesystem::path& root) {
    std::string printed;
    if (!set_up(root) || second_start(root, {"--platform=linux"}, printed) != 0) return std::nullopt;
    auto window = mt::testing::parse_url_line(printed);
    EXPECT_TRUE(window) << printed;
    if (window && !mt::testing::main_window_has_keyboard(*window)) {
        ADD_FAILURE() << "the running copy's main window never had the keyboard";
        return std::nullopt;
    }
    return window;
}

// Quick Recall opened by its key binding as its `times`th opening. The running copy answers the
// handover before Quick Recall opens and reads the application in front; an entry is chosen
// only in the open window.
bool open_quick_recall(const std::filesystem::path& root, std::size_t times) {
    std::string printed;
    return second_start(root, {"--platform=linux", "--quick-recall"}, printed) == 0 &&
           poll_until([&] { return testing::program_log_count(root, "] Quick Recall: ") == times; },
                      mt::testing::kEventLimit);
}

// Before, a second start beside a copy with windows printed nothing: the running copy answered
// its address only when it ran headless.
TEST(ProgramOnTheDesktop, TheSecondStartPrintsTheRunningCopysAddress) {
    mt::testing::TemporaryFolder root;
    mt::testing::Program first(root.path(), {"--platform=linux"});
    ASSERT_TRUE(set_up(root.path()));
    std::string printed;
    const int status = second_start(root.path(), {"--platform=linux"}, printed);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(mt::testing::parse_url_line(printed)) << printed;
    EXPECT_TRUE(a_start_loaded_the_program_module(root.path()));
    first.signal_and_wait(SIGTERM);
}

// The desktop's key binding runs the program with an action's switch: the running copy runs the
// action as its hot key would, shows no window, and the second start prints nothing. The second
// start loads none of the program's libraries, which took half a second before the key acted.
TEST(ProgramOnTheDesktop, AnActionsSwitchRunsItInTheRunningCopy) {
    mt::testing::TemporaryFolder root;
    mt::testing::Program first(root.path(), {"--platform=linux"});
    ASSERT_TRUE(set_up(root.path()));
    std::string printed;
    const int status =
        second_start(root.path(), {"--platform=linux", "--toggle-recording"}, printed);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(a_start_loaded_the_program_module(root.path()));
    EXPECT_TRUE(poll_until([&] {
        return testing::program_log(root.path())
            .contains("[Hotkey] Starting the take in the back end");
    }));
    const std::string log = testing::program_log(root.path());
    EXPECT_TRUE(log.contains("A second launch asked for \"toggle-recording\""));
    EXPECT_FALSE(log.contains("showing the running window"));
    first.signal_and_wait(SIGTERM);
}

// With no copy running, the key binding's start was the whole program and no take: the first
// press after login did nothing. Now that start runs its action once it is set up, and keeps
// its main window hidden, so that the user's application stays in front.
TEST(ProgramOnTheDesktop, AnActionsSwitchWithNoCopyRunningStartsTheProgramAndRunsIt) {
    mt::testing::TemporaryFolder root;
    mt::testing::Program program(root.path(), {"--platform=linux", "--toggle-recording"});
    ASSERT_TRUE(set_up(root.path())) << testing::program_log(root.path());
    EXPECT_TRUE(poll_until([&] {
        return testing::program_log(root.path())
            .contains("[Hotkey] Starting the take in the back end");
    })) << testing::program_log(root.path());
    const std::string log = testing::program_log(root.path());
    EXPECT_TRUE(log.contains("[SETUP] Started for \"toggle-recording\": main window hidden"));
    EXPECT_FALSE(log.contains("[SETUP] Showing main window"));
    program.signal_and_wait(SIGTERM);
}

// The process of the window the window manager names active; none while it names none.
std::optional<unsigned long> active_window_pid(Display* display) {
    const auto cardinal = [&](Window window, const char* name, Atom type) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                               type, &actual, &format, &count, &left, &data) == Success &&
            data != nullptr && count == 1) {
            value = *reinterpret_cast<const unsigned long*>(data);
        }
        if (data != nullptr) XFree(data);
        return value;
    };
    const auto active = cardinal(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == 0) return std::nullopt;
    return cardinal(*active, "_NET_WM_PID", XA_CARDINAL);
}

// xterm pastes no clipboard with a key (Shift+Insert pastes PRIMARY): Quick Recall's entry and
// Paste to App are typed into it, apart from the word before. Before, each delivered "^V"
// and answered success.
TEST(ProgramOnTheDesktop, QuickRecallAndPasteToAppTypeIntoXterm) {
    mt::testing::TemporaryFolder root;
    mt::testing::Program program(root.path(), {"--platform=linux"});
    const auto window = set_up_window(root.path());
    ASSERT_TRUE(window);

    const auto typed_file = root.path() / "xterm.txt";
    const pid_t xterm = testing::start_process(
        {"xterm", "-e", "sh", "-c", "stty raw -echo; cat > " + typed_file.string()}, {},
        root.path() / "xterm.log");
    ASSERT_GT(xterm, 0);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto xterm_in_front = [&] {
        return active_window_pid(display) == std::optional<unsigned long>(xterm);
    };
    EXPECT_TRUE(
        poll_until([&] { return xterm_in_front() && std::filesystem::exists(typed_file); }));
    const auto typed = [&] { return mt::testing::read_file(typed_file); };
    ASSERT_TRUE(open_quick_recall(root.path(), 1)) << testing::program_log(root.path());
    const auto recalled =
        mt::testing::invoke(*window, "paste_text_to_app", {{"text", "recalled"}});
    EXPECT_EQ(recalled, nullptr) << recalled.dump();
    EXPECT_TRUE(poll_until([&] { return typed() == "recalled"; })) << typed();

    EXPECT_TRUE(poll_until(xterm_in_front, mt::testing::kEventLimit));
    XCloseDisplay(display);
    ASSERT_TRUE(open_quick_recall(root.path(), 2)) << testing::program_log(root.path());
    const auto pasted = mt::testing::invoke(*window, "paste_to_previous_app", {{"text", "pasted"}});
    EXPECT_EQ(pasted, nullptr) << pasted.dump();
    EXPECT_TRUE(poll_until([&] { return typed() == "recalled pasted"; })) << typed();
    kill(xterm, SIGTERM);
    (void)testing::wait_for_exit(xterm, 10s);
    program.signal_and_wait(SIGTERM);
}

// The user's own copy, which a paste through the clipboard gave back, stays on the clipboard after
// the program quits, until another application copies; before, the clipboard then had no owner.
TEST(ProgramOnTheDesktop, TheClipboardGivenBackAfterAPasteOutlivesTheProgram) {
    mt::testing::TemporaryFolder root;
    mt::testing::Program program(root.path(), {"--platform=linux"});
    const auto window = set_up_window(root.path());
    ASSERT_TRUE(window);
    testing::NotesApp notes;
    ASSERT_TRUE(notes.wait_for("focused"));
    const std::string users_note = "the user's own note";
    {
        const testing::OtherClipboardOwner users_copy(testing::ClipboardOffer{{"UTF8_STRING", users_note}});
        ASSERT_TRUE(open_quick_recall(root.path(), 1)) << testing::program_log(root.path());
        const auto pasted = mt::testing::invoke(*window, "paste_text_to_app", {{"text", "pasted"}});
        EXPECT_EQ(pasted, nullptr) << pasted.dump();
        EXPECT_TRUE(notes.wait_for("text pasted", mt::testing::kEventLimit)) << notes.text();
        EXPECT_TRUE(poll_until([&] { return testing::other_reads("UTF8_STRING") == users_note; },
                               mt::testing::kEventLimit));
    }  // the user's application quits; the program gave its copy back and serves it
    const int status = program.signal_and_wait(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(testing::other_reads("UTF8_STRING"), users_note);

    const auto log = testing::program_log(root.path());
    const std::string said = "The clipboard keeper (process ";
    const auto at = log.find(said);
    ASSERT_NE(at, std::string::npos);
    const pid_t keeper = std::stoi(log.substr(at + said.size()));
    const auto ended = [&] {
        std::string state;
        std::ifstream stat("/proc/" + std::to_string(keeper) + "/stat");
        // Gone, or a zombie its new parent has not reaped yet.
        return !std::getline(stat, state) || state.find(") Z ") != std::string::npos;
    };
    EXPECT_FALSE(ended());
    {
        const testing::OtherClipboardOwner later(testing::ClipboardOffer{{"UTF8_STRING", "copied later"}});
        EXPECT_TRUE(poll_until(ended, mt::testing::kEventLimit));
        EXPECT_EQ(testing::other_reads("UTF8_STRING"), "copied later");
    }
    testing::clear_clipboard_owner();
}

// A hot-key take while the user types on: the overlay shows over the application in front and
// never takes its keyboard, so keys typed during the take reach it, and the take is pasted after
// them, apart from them, and saved with the application's name.
TEST(ProgramOnTheDesktop, KeysTypedDuringAHotkeyTakeReachTheApplicationUnderTheOverlay) {
    mt::testing::TemporaryFolder root;
    testing::SoundServer sound(root.path() / "sound");
    ASSERT_TRUE(sound.ready()) << sound.log();
    const auto data = testing::data_folder_with_model(root.path());
    testing::mark_first_pages_done(data);
    mt::testing::Program program(root.path(), {"--platform=linux"});
    ASSERT_TRUE(poll_until(
        [&] {
            return testing::program_log(root.path())
                .contains("Transcription engine initialized successfully");
        },
        120s))
        << testing::program_log(root.path());
    testing::NotesApp notes("Notes under the overlay");
    ASSERT_TRUE(notes.wait_for("focused", mt::testing::kEventLimit));
    testing::OtherClient user;
    ASSERT_NE(user.display(), nullptr);
    const auto shown_windows = [&] {
        return std::ranges::count_if(testing::windows_of(user.display(), program.pid()),
                                     &testing::ClientWindow::viewable);
    };
    const auto before = shown_windows();

    std::string text;
    ASSERT_NO_FATAL_FAILURE(testing::take_while_typing(
        root.path(), data, sound, testing::application_of(notes),
        {.press_recording_key =
             [&] {
                 user.press_chord({XK_Control_L, XK_Shift_L}, XK_space);
                 return true;
             },
         .type =
             [&](const std::string& keys) {
                 user.type_text(keys);
                 return true;
             },
         .take_shown =
             [&] {
                 return poll_until([&] { return shown_windows() == before + 1; },
                                   mt::testing::kEventLimit);
             }},
        text));
    EXPECT_EQ(notes.focus_losses(), 0) << notes.said() << testing::program_log(root.path());
    program.signal_and_wait(SIGTERM);
}

TEST(ProgramOnTheDesktop, WithoutADisplayRunsHeadlessAndPrintsTheMainPageAddress) {
    const std::pair<const char*, std::string> cases[] = {
        {"DISPLAY=", "No X display is set (DISPLAY is empty)."},
        {"DISPLAY=:987", "The X display :987 cannot be opened."},
    };
    for (const auto& [display, why] : cases) {
        mt::testing::TemporaryFolder root;
        mt::testing::Program program(root.path(), {}, {display});
        const std::string line = program.read_line();
        EXPECT_TRUE(mt::testing::parse_url_line(line)) << display << ": " << line;
        // The log says why, before the address is printed.
        EXPECT_TRUE(testing::program_log(root.path())
                        .contains(why + " The program runs headless: its pages open in a browser"))
            << display;
        const int status = program.signal_and_wait(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << display;
    }
}

}  // namespace
}  // namespace mt::platform::linux_impl
