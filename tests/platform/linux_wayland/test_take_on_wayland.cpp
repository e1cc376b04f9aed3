// A whole take by the program itself on the headless compositor: the desktop's key binding runs
// "marrowtindle --toggle-recording" beside the running copy to start the take and again to stop
// it, the clip is heard from the test's own sound server and decoded by the tiny generated
// model, and the words are typed into the application in front, and History names it.
// On sway the words go to foot and the clipboard another application owned holds the same
// afterwards. There the running copy has no windows (GDK_BACKEND=x11 beside no X display) and
// the test answers its main window's events as the page does.
// On mutter the running copy has its windows on the compositor and its own page drives the
// take; the words go through the remote-desktop portal (the rig's stand-in in front of mutter)
// into an accessible GTK application, the one the accessibility bus names in front, and no
// clipboard is claimed: mutter offers none to programs. Mutter gives the keyboard to every
// window it maps, so no overlay shows there: keys the user types during the take stay with the
// application, and a notification says the take records.

#include "platform/linux/notes_app.h"
#include "platform/linux/notification_service.h"
#include "platform/linux/poll_until.h"
#include "platform/linux/program_log.h"
#include "platform/linux/sound_server.h"
#include "platform/linux_wayland/wayland_rig.h"
#include "services/database/database.h"
#include "services/engines/model_catalog.h"
#include "services/engines/model_file_check.h"
#include "support/build_paths.h"
#include "support/program_process.h"
#include "support/test_files.h"
#include "support/wait_limits.h"
#include "support/window_events.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::platform::linux_impl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FootInFront;
using testing::poll_until;
using testing::program_log;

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
// copy with windows of its own prints nothing itself.
std::optional<mt::testing::MainWindow> running_copys_window(
    const fs::path& root, const std::vector<std::string>& environment) {
    if (!poll_until([&] { return program_log(root).contains("[SETUP] Setup complete!"); },
                    120s)) {
        return std::nullopt;
    }
    mt::testing::Program second(root, {"--platform=linux"}, environment);
    auto window = mt::testing::parse_url_line(second.read_line("the running copy's address"));
    if (second.wait() != 0) return std::nullopt;
    return window;
}

// The executable an application runs, as History and the log name it.
std::string running_program(const testing::NotesApp& app) {
    return fs::read_symlink("/proc/" + std::to_string(app.pid()) + "/exe").filename().string();
}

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

// Quick Recall opened over `notes`, once the running copy names it in front, and its entry
// "recalled" chosen: answered success and delivered.
void recall_reaches(const fs::path& root, const mt::testing::MainWindow& window,
                    testing::NotesApp& notes) {
    ASSERT_TRUE(copy_names_in_front(window, running_program(notes))) << program_log(root);
    ASSERT_TRUE(open_quick_recall(root, 1)) << program_log(root);
    const auto recalled = mt::testing::invoke(window, "paste_text_to_app", {{"text", "recalled"}});
    EXPECT_EQ(recalled, nullptr) << recalled.dump() << program_log(root);
    EXPECT_TRUE(notes.wait_for("text recalled", mt::testing::kEventLimit)) << notes.text();
}

std::vector<std::string> saved_takes(const fs::path& database_file) {
    auto database = services::open_database_file(database_file.string(), false);
    if (!database) return {"(the database could not be opened)"};
    auto rows = (*database)->query_text_values(
        "SELECT id || '|' || text || '|' || source || '|' || target_app FROM transcriptions");
    return rows ? *rows : std::vector<std::string>{"(no answer)"};
}

const fs::path& fixtures() {
    static const fs::path folder = fs::path(MT_BINARY_DIR) / "engine-fixtures";
    return folder;
}

// The program's data folder under `root`, with the tiny generated model as the model it uses.
fs::path data_folder_with_model(const fs::path& root) {
    const fs::path data = root / "data" / "com.marrowtindle.healthcare";
    fs::create_directories(data / "models");
    const fs::path model = data / "models" / "ggml-base.en.bin";
    fs::copy_file(fixtures() / "whisper-tiny-en.bin", model);
    // The real desktop takes no release values from a test: the tiny model's check is recorded
    // as passed instead, as a start that had read the release's file would have left it.
    EXPECT_TRUE(mt::services::remember_sha256(model, mt::services::whisper_catalog_entry("ggml-base.en.bin")->sha256));
    return data;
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
    ASSERT_TRUE(sound.play(fixtures() / "speech-48k.wav")) << sound.log();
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
    recall_reaches(root.path(), *window, notes);

    ASSERT_TRUE(open_quick_recall(root.path(), 2)) << program_log(root.path());
    const auto pasted = mt::testing::invoke(*window, "paste_to_previous_app", {{"text", "pasted"}});
    EXPECT_EQ(pasted, "Could not switch back to " + running_program(notes) +
                          ", so nothing was pasted. Your text is in Marrowtindle.")
        << pasted.dump() << program_log(root.path());
    EXPECT_TRUE(program_log(root.path())
                    .contains("in-app paste: typed into " + running_program(notes) + ": false"));
    EXPECT_EQ(notes.text(), "recalled");
    program.signal_and_wait(SIGTERM);
}

// Under XWayland, into an X11 application: pasted through the X clipboard the compositor
// serves, Ctrl+V sent through XTest, apart from the word before.
TEST(XWaylandTake, QuickRecallAndPasteToAppReachAnX11Application) {
    if (!testing::xwayland_beside()) {
        GTEST_SKIP() << "needs sway with XWayland (MT_WAYLAND_XWAYLAND=1)";
    }
    mt::testing::TemporaryFolder root;
    const auto environment = program_environment();
    mt::testing::Program program(root.path(), {"--platform=linux"}, environment);
    const auto window = running_copys_window(root.path(), environment);
    ASSERT_TRUE(window) << program_log(root.path());
    testing::NotesApp notes("X Notes for Quick Recall", 0, false, "x11");
    ASSERT_TRUE(notes.wait_for("focused", mt::testing::kEventLimit));
    recall_reaches(root.path(), *window, notes);

    ASSERT_TRUE(open_quick_recall(root.path(), 2)) << program_log(root.path());
    const auto pasted = mt::testing::invoke(*window, "paste_to_previous_app", {{"text", "pasted"}});
    EXPECT_EQ(pasted, nullptr) << pasted.dump() << program_log(root.path());
    EXPECT_TRUE(notes.wait_for("text recalled pasted", mt::testing::kEventLimit))
        << notes.text() << program_log(root.path());
    program.signal_and_wait(SIGTERM);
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
    mt::testing::TemporaryFolder root;
    testing::SoundServer sound(root.path() / "sound");
    ASSERT_TRUE(sound.ready()) << sound.log();
    const fs::path data = data_folder_with_model(root.path());
    // The user is past the first start's pages, so the main page listens for the key binding.
    std::ofstream(data / "web-storage.json") << nlohmann::json{
        {"brackenmoor-storage",
         nlohmann::json{{"state", {{"hasCompletedOnboarding", true}}}, {"version", 0}}
             .dump()}}.dump();

    mt::testing::Program program(root.path(), {"--platform=linux"},
                                 program_environment(Windows::OnTheCompositor));
    const auto logged = [&](const std::string& line) {
        return poll_until([&] { return program_log(root.path()).contains(line); }, 120s);
    };
    // The page starts the engine, and with it the microphone, once it is shown.
    ASSERT_TRUE(logged("Transcription engine initialized successfully"))
        << program_log(root.path());
    testing::NotesApp notes("Notes for the take");
    ASSERT_TRUE(notes.wait_for("focused", mt::testing::kEventLimit));
    const std::string notes_program = running_program(notes);

    // The user types on while the take records: before, the overlay took the keyboard when
    // shown and these keys went to it.
    const auto type = [](char key) {
        return testing::rig_keyboard().key(static_cast<std::uint32_t>(key), true) &&
               testing::rig_keyboard().key(static_cast<std::uint32_t>(key), false);
    };
    EXPECT_EQ(run_toggle_command(root.path()), 0);
    ASSERT_TRUE(logged("[Hotkey] Recording started successfully")) << program_log(root.path());
    ASSERT_TRUE(poll_until([&] { return !notifications.shown().empty(); },
                           mt::testing::kEventLimit));
    EXPECT_EQ(notifications.shown()[0].title, "Recording");
    ASSERT_TRUE(type('a') && type('b'));
    ASSERT_TRUE(sound.play(fixtures() / "speech-48k.wav")) << sound.log();
    ASSERT_TRUE(type('c') && type('d'));
    EXPECT_TRUE(notes.wait_for("text abcd", mt::testing::kEventLimit)) << notes.text();
    EXPECT_EQ(run_toggle_command(root.path()), 0);

    // The row is saved at the stop and names the application once the text is typed into it.
    const std::string source_and_application = "|system_hotkey|" + notes_program;
    std::vector<std::string> takes;
    ASSERT_TRUE(poll_until(
        [&] {
            takes = saved_takes(data / "marrowtindle.db");
            return takes.size() == 1 && takes[0].ends_with(source_and_application);
        },
        120s))
        << ::testing::PrintToString(takes) << program_log(root.path());
    // id|text|system_hotkey|application
    const std::string& take = takes[0];
    const auto after_id = take.find('|') + 1;
    const auto text_end = take.size() - source_and_application.size();
    const std::string text = text_end > after_id ? take.substr(after_id, text_end - after_id) : "";
    // The tiny generated model's own words, whatever they are.
    ASSERT_FALSE(text.empty()) << take;
    // After the user's own keys, apart from them as the field ends in a word.
    EXPECT_TRUE(notes.wait_for("text abcd " + text, mt::testing::kEventLimit)) << notes.text();
    EXPECT_EQ(desktop.portal().seen().sessions, 1);
    // Typed whole: the user's clipboard is not claimed.
    EXPECT_TRUE(
        program_log(root.path())
            .contains("system_paste: no paste keystroke reaches " + notes_program + ", typing"))
        << program_log(root.path());
    program.signal_and_wait(SIGTERM);
}

}  // namespace
}  // namespace mt::platform::linux_impl
