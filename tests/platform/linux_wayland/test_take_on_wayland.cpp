// A whole take by the program itself on the headless compositor: the desktop's key binding runs
// "marrowtindle --toggle-recording" beside the running copy to start the take and again to stop
// it, the clip is heard from the test's own sound server and decoded by the tiny generated
// model, and the words are typed into foot, the application in front; the clipboard another
// application owned holds the same afterwards, and History names foot. The running copy has no
// windows (GDK_BACKEND=x11 beside no X display) and the test answers its main window's events as
// the page does: with a page of its own the program would answer them too.

#include "platform/linux/poll_until.h"
#include "platform/linux/program_log.h"
#include "platform/linux/sound_server.h"
#include "platform/linux_wayland/wayland_rig.h"
#include "services/database/database.h"
#include "support/build_paths.h"
#include "support/program_process.h"
#include "support/test_files.h"
#include "support/window_events.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::platform::linux_impl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FootInFront;
using testing::poll_until;
using testing::program_log;

// GTK is sent to an X display there is none of, so the program has no windows while its Wayland
// services reach the compositor. The program's folders are the test's own, its runtime folder
// too: the compositor's socket, named relative to the session's runtime folder, is handed over
// by its full path.
std::vector<std::string> program_environment() {
    std::vector<std::string> environment = {"GDK_BACKEND=x11"};
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (wayland != nullptr && runtime != nullptr && wayland[0] != '/') {
        environment.push_back("WAYLAND_DISPLAY=" + std::string(runtime) + "/" + wayland);
    }
    return environment;
}

// The key binding's command, run as the compositor runs it: to its end, beside the running copy.
int run_toggle_command(const fs::path& root) {
    mt::testing::Program toggle(root, {"--platform=linux", "--toggle-recording"},
                                program_environment());
    return toggle.wait();
}

std::vector<std::string> saved_takes(const fs::path& database_file) {
    auto database = services::open_database_file(database_file.string(), false);
    if (!database) return {"(the database could not be opened)"};
    auto rows = (*database)->query_text_values(
        "SELECT id || '|' || text || '|' || source || '|' || target_app FROM transcriptions");
    return rows ? *rows : std::vector<std::string>{"(no answer)"};
}

TEST(TakeOnWayland, AKeyBindingsTakeIsTypedIntoFootAndSavedWithItsName) {
    if (!testing::on_sway()) GTEST_SKIP() << "text reaches other applications on wlroots only";
    mt::testing::TemporaryFolder root;
    testing::SoundServer sound(root.path() / "sound");
    ASSERT_TRUE(sound.ready()) << sound.log();
    const fs::path data = root.path() / "data" / "com.marrowtindle.healthcare";
    fs::create_directories(data / "models");
    const fs::path fixtures = fs::path(MT_BINARY_DIR) / "engine-fixtures";
    fs::copy_file(fixtures / "whisper-tiny-en.bin", data / "models" / "ggml-base.en.bin");
    // What another application copied before the take.
    const std::string users_copy = "the user's own note";
    ASSERT_TRUE(
        testing::run("printf %s " + testing::quoted(users_copy) + " | wl-copy >/dev/null 2>&1"));

    mt::testing::Program program(root.path(), {"--platform=linux"}, program_environment());
    const auto window = mt::testing::parse_url_line(program.read_line(120s));
    ASSERT_TRUE(window) << program_log(root.path());
    ASSERT_EQ(mt::testing::invoke(*window, "initialize_engine"), nullptr);
    mt::testing::WindowEvents events(static_cast<std::uint16_t>(window->port), window->token);
    FootInFront foot((root.path() / "foot.txt").string());
    ASSERT_TRUE(foot.wait_until_focused());

    EXPECT_EQ(run_toggle_command(root.path()), 0);
    ASSERT_TRUE(events.wait_for("global-recording-started")) << program_log(root.path());
    ASSERT_TRUE(sound.play(fixtures / "speech-48k.wav")) << sound.log();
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

    EXPECT_TRUE(poll_until([&] { return foot.typed() == text; }, 10s)) << foot.typed();
    EXPECT_EQ(testing::run("wl-paste --no-newline"), users_copy);
    EXPECT_EQ(saved_takes(data / "marrowtindle.db"),
              std::vector<std::string>{id + "|" + text + "|system_hotkey|foot"});
    EXPECT_EQ(std::ranges::count(events.names(), "global-recording-error"), 0);
    program.signal_and_wait(SIGTERM);
}

}  // namespace
}  // namespace mt::platform::linux_impl
