// The program itself, started headless on the simulated desktop with every folder redirected
// into a folder of the test's own.
#include "services/database/database.h"
#include "support/program_process.h"
#include "support/sim_app.h"
#include "support/window_events.h"
#include "support/build_paths.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

namespace mt::app {
namespace {

using testing::invoke;
using testing::invoke_raw;
using testing::MainWindow;
using testing::parse_url_line;
using testing::Program;
using testing::read_file;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The exit code of a process that ended by itself; one a signal killed has none.
std::optional<int> exit_code(int status) {
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// Everything below `root` that others could read: folders not 0700, files not 0600.
std::vector<std::string> entries_open_to_others(const fs::path& root) {
    std::vector<std::string> open;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto status = entry.symlink_status();
        const auto mode = status.permissions() & fs::perms::mask;
        const bool open_folder = fs::is_directory(status) && mode != fs::perms::owner_all;
        const bool open_file =
            fs::is_regular_file(status) && mode != (fs::perms::owner_read | fs::perms::owner_write);
        if (open_folder || open_file) {
            open.push_back(entry.path().lexically_relative(root).string() + " " +
                           std::to_string(static_cast<unsigned>(mode)));
        }
    }
    return open;
}

class ProgramRun : public ::testing::Test {
  protected:
    fs::path logs() const { return root.path() / "state" / "Marrowtindle" / "logs"; }
    fs::path marker(pid_t pid) const {
        return logs() / ("session.healthcare." + std::to_string(pid) + ".marker");
    }
    testing::TemporaryFolder root;
};

TEST_F(ProgramRun, RunsHeadlessLogsAndExitsCleanlyOnTerm) {
    Program program(root.path(), {"--platform=sim"});
    const std::string line = program.read_line();
    const auto window = parse_url_line(line);
    ASSERT_TRUE(window) << line << "\n" << read_file(root.path() / "stderr.txt");
    EXPECT_TRUE(fs::exists(marker(program.pid())));
    EXPECT_EQ(invoke(*window, "get_app_location"), nlohmann::json({{"status", "ok"}}));
    // A list written as text on the back end reaches the page as JSON.
    EXPECT_EQ(invoke(*window, "get_dictionary"), nlohmann::json::array());
    // Without a vendor address the help manifest answers offline with the empty list.
    EXPECT_EQ(invoke(*window, "help_manifest")["offline"], true);

    ASSERT_EQ(exit_code(program.signal_and_wait(SIGTERM)), 0)
        << read_file(root.path() / "stderr.txt");
    EXPECT_FALSE(fs::exists(marker(program.pid())));
    EXPECT_TRUE(fs::is_directory(root.path() / "data" / "com.marrowtindle.healthcare"));

    const std::string log = read_file(logs() / "marrowtindle.log");
    static const RE2 record(
        R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (ERROR|WARN |INFO |DEBUG|TRACE) [\w:]+\] .*)");
    std::istringstream lines(log);
    int count = 0;
    for (std::string text; std::getline(lines, text); ++count) {
        EXPECT_TRUE(RE2::FullMatch(text, record)) << text;
    }
    EXPECT_GE(count, 3);
    EXPECT_NE(log.find("] Clean exit: ending the process now"), std::string::npos) << log;
    EXPECT_EQ(log.find(window->token), std::string::npos) << "tokens never reach the log";

    // The database, the logs, the markers: every folder the run made is 0700, every file 0600.
    fs::remove(root.path() / "stderr.txt");  // the test's own
    EXPECT_EQ(entries_open_to_others(root.path()), std::vector<std::string>{});
}

// Before, a thread the web engine's library starts before `main` left SIGINT and SIGTERM
// unblocked: the kernel handed the signal to it and its default action killed the program. A
// library of the test's starts such a thread in every build (the sanitizers' builds turn the web
// engine's own allocator, whose thread it is, off).
TEST_F(ProgramRun, NoThreadTakesTheTerminationSignalsThatKilledTheProgram) {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Preloaded before the sanitizer's runtime, which would refuse to start otherwise.
    const std::string sanitizer_options = "ASAN_OPTIONS=verify_asan_link_order=0" +
                                          (sanitizer ? ":" + std::string(sanitizer) : std::string());
    Program program(root.path(), {"--platform=sim"},
                    {std::string("LD_PRELOAD=") + MT_EARLY_THREAD_LIBRARY, sanitizer_options});
    ASSERT_TRUE(parse_url_line(program.read_line("the main window's address")))
        << read_file(root.path() / "stderr.txt");
    const fs::path tasks = fs::path("/proc") / std::to_string(program.pid()) / "task";
    const std::uint64_t termination = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    std::vector<std::string> open;
    for (const auto& task : fs::directory_iterator(tasks)) {
        std::istringstream status(read_file(task.path() / "status"));
        std::string name;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Name:")) name = line.substr(6);
            // The watcher's sigwait lets them through to the watcher alone while it waits.
            if (!line.starts_with("SigBlk:") || name.starts_with("termination-sig")) continue;
            const std::uint64_t blocked = std::stoull(line.substr(7), nullptr, 16);
            if ((blocked & termination) != termination) open.push_back(name + " " + line);
        }
    }
    EXPECT_EQ(open, std::vector<std::string>{});
    EXPECT_EQ(exit_code(program.signal_and_wait(SIGINT)), 0);
}

TEST_F(ProgramRun, FoldersLeftOpenByAnOlderRunAreMadePrivateOnce) {
    const fs::path data = root.path() / "data" / "com.marrowtindle.healthcare";
    fs::create_directories(data / "models");
    fs::create_directories(logs());
    for (const auto& folder : {data, data / "models", logs()}) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    }
    const auto narrowed_lines = [&] {
        const std::string log = read_file(logs() / "marrowtindle.log");
        std::size_t count = 0;
        for (auto at = log.find("private to this user (it was 755)"); at != std::string::npos;
             at = log.find("private to this user (it was 755)", at + 1)) {
            ++count;
        }
        return count;
    };
    for (std::size_t run = 0; run < 2; ++run) {
        Program program(root.path(), {"--platform=sim"});
        ASSERT_TRUE(parse_url_line(program.read_line("the main window's address")));
        ASSERT_EQ(exit_code(program.signal_and_wait(SIGTERM)), 0);
        // The data folder and its models, the logs and the "Marrowtindle" folder above them;
        // the second run finds nothing to narrow.
        EXPECT_EQ(narrowed_lines(), 4u) << "run " << run;
    }
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::mask, fs::perms::owner_all);
    EXPECT_EQ(fs::status(data / "models").permissions() & fs::perms::mask, fs::perms::owner_all);
    EXPECT_EQ(fs::status(logs()).permissions() & fs::perms::mask, fs::perms::owner_all);
}

// Before, "marrowtindle-<uid>" with the lock and the socket stayed in the temporary folder
// after every exit.
TEST_F(ProgramRun, TheSingleInstanceFolderStayedInTheTemporaryFolderAfterExit) {
    const fs::path temporary = root.path() / "tmp";
    const fs::path folder = temporary / ("marrowtindle-" + std::to_string(::getuid()));
    // Without a runtime folder the claim lives in the temporary folder.
    Program program(root.path(), {}, {"XDG_RUNTIME_DIR=", "TMPDIR=" + temporary.string()});
    ASSERT_TRUE(parse_url_line(program.read_line("the main window's address")))
        << read_file(root.path() / "stderr.txt");
    EXPECT_TRUE(fs::exists(folder / "com.marrowtindle.healthcare.lock"));
    EXPECT_TRUE(fs::exists(folder / "com.marrowtindle.healthcare.sock"));
    ASSERT_EQ(exit_code(program.signal_and_wait(SIGTERM)), 0);
    EXPECT_FALSE(fs::exists(folder));
    // A folder another copy shares (another edition's files in it) stays, with those files.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    testing::write_file(folder / "com.marrowtindle.general.lock", "");
    Program again(root.path(), {}, {"XDG_RUNTIME_DIR=", "TMPDIR=" + temporary.string()});
    ASSERT_TRUE(parse_url_line(again.read_line("the main window's address")))
        << read_file(root.path() / "stderr.txt");
    ASSERT_EQ(exit_code(again.signal_and_wait(SIGINT)), 0);
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "com.marrowtindle.general.lock");
}

TEST_F(ProgramRun, AKilledRunIsReportedByTheNextStart) {
    pid_t killed = 0;
    {
        Program program(root.path(), {"--platform=sim"});
        ASSERT_TRUE(parse_url_line(program.read_line("the main window's address")));
        killed = program.pid();
        program.signal_and_wait(SIGKILL);
    }
    EXPECT_TRUE(fs::exists(marker(killed)));

    Program next(root.path(), {"--platform=sim"});
    const std::string line = next.read_line();
    const auto window = parse_url_line(line);
    ASSERT_TRUE(window) << line << "\n" << read_file(root.path() / "stderr.txt");
    EXPECT_FALSE(fs::exists(marker(killed)));
    const auto notice = invoke(*window, "get_unclean_exit_notice");
    EXPECT_EQ(notice.value("version", ""), "1.6.94") << notice.dump();
    EXPECT_GT(notice.value("started_unix", 0ull), 0u);
    EXPECT_EQ(invoke_raw(*window, "get_unclean_exit_notice").rfind("{\"version\":", 0), 0u)
        << "records reach the page with their fields in order: "
        << invoke_raw(*window, "get_unclean_exit_notice");
    EXPECT_NE(read_file(logs() / "crash.log").find(" previous launch did not exit cleanly ===\n"),
              std::string::npos);
    EXPECT_NE(read_file(logs() / "marrowtindle.log")
                  .find("The previous launch (version 1.6.94) did not exit cleanly"),
              std::string::npos);
    EXPECT_EQ(invoke(*window, "dismiss_unclean_exit_notice"), nullptr);
    EXPECT_EQ(invoke(*window, "get_unclean_exit_notice"), nullptr);
}

TEST_F(ProgramRun, ASecondCopyHandsOverAndEnds) {
    Program first(root.path(), {});
    const std::string first_line = first.read_line();
    ASSERT_TRUE(parse_url_line(first_line)) << read_file(root.path() / "stderr.txt");
    const std::string& address_line = first_line;
    for (const auto& [arguments, message] :
         {std::pair<std::vector<std::string>, std::string>{
              {"--autostart"}, "A second launch at login was ignored; the app is already running"},
          {{}, "A second launch was stopped; showing the running window"}}) {
        Program second(root.path(), arguments);
        const int status = second.wait();
        // A start by hand gets the running copy's address back; a start at login prints nothing.
        EXPECT_EQ(second.read_line("the running copy's address"),
                  arguments.empty() ? address_line : "");
        ASSERT_EQ(exit_code(status), 0);
        EXPECT_FALSE(fs::exists(marker(second.pid())));
        std::string log;
        for (int i = 0; i < 100 && log.find(message) == std::string::npos; ++i) {
            std::this_thread::sleep_for(50ms);
            log = read_file(logs() / "marrowtindle.log");
        }
        EXPECT_NE(log.find(message), std::string::npos) << log;
    }
    EXPECT_EQ(exit_code(first.signal_and_wait(SIGINT)), 0);
}

// Before, a damaged file was opened and written further, and the address came before the set-up.
TEST_F(ProgramRun, ADamagedDatabaseStopsTheStartAndIsLeftAsItWas) {
    const fs::path folder = root.path() / "data" / "com.marrowtindle.healthcare";
    fs::create_directories(folder);
    const fs::path file = folder / "marrowtindle.db";
    {
        auto database = services::open_database_file(file.string(), false);
        ASSERT_TRUE(database.has_value());
        const std::string text(400, 'w');
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE((*database)->execute(
                "INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, "
                "created_at, updated_at, is_favorite, tags) VALUES (?1, ?2, 'dictation', 1, 1.0, "
                "'c', 'u', 0, '[]')",
                "t" + std::to_string(i), text));
        }
    }
    std::string bytes = read_file(file);
    std::mt19937 random(7);
    const std::size_t middle = bytes.size() / 2 / 4096 * 4096;
    for (std::size_t i = 0; i < 8192; ++i) bytes[middle + i] = static_cast<char>(random());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    Program program(root.path(), {"--platform=sim"});
    EXPECT_EQ(program.read_line(), "") << "no address for a start that failed";
    const int status = program.wait();
    EXPECT_TRUE(WIFEXITED(status));
    const std::string errors = read_file(root.path() / "stderr.txt");
    EXPECT_NE(errors.find("The database file " + file.string() + " is damaged ("),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Restore it from a backup, or move the file aside"), std::string::npos);
    EXPECT_EQ(read_file(file), bytes);
}

// Without a display a file dialog waited for an answer nobody could give; the overlay's and
// Quick Recall's addresses, tokens included, went to standard error.
TEST_F(ProgramRun, WithoutADisplayPrintsOnlyTheMainAddressAndRefusesFileDialogsAtOnce) {
    Program program(root.path(), {}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    const std::string line = program.read_line();
    const auto window = parse_url_line(line);
    ASSERT_TRUE(window) << line << "\n" << read_file(root.path() / "stderr.txt");
    const std::string errors = read_file(root.path() / "stderr.txt");
    EXPECT_EQ(errors.find("#token="), std::string::npos) << errors;
    EXPECT_EQ(errors.find("window: http"), std::string::npos) << errors;

    // A dialog left waiting would give no answer before the client's timeout.
    EXPECT_EQ(invoke_raw(*window, "plugin:dialog|open", {{"multiple", false}}),
              "\"Choosing files needs the desktop window.\"");
    EXPECT_EQ(invoke_raw(*window, "plugin:dialog|save", nlohmann::json::object()),
              "\"Choosing files needs the desktop window.\"");
    EXPECT_EQ(WEXITSTATUS(program.signal_and_wait(SIGTERM)), 0);
}

TEST_F(ProgramRun, SupportReportModeSavesToTheDesktopBeforeAnythingStarts) {
    const fs::path desktop = root.path() / "home" / "Desktop";
    fs::create_directories(desktop);
    // The day's report and its "-2" copy are there: the new one is "-3".
    Program first(root.path(), {"--wait-for-exit=1", "--support-report"});
    ASSERT_EQ(exit_code(first.wait()), 0);
    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(desktop)) saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = saved.front().filename().string();
    ASSERT_TRUE(name.starts_with("Marrowtindle-support-report-") && name.ends_with(".txt")) << name;
    const std::string stem = name.substr(0, name.size() - 4);
    testing::write_file(desktop / (stem + "-2.txt"), "older");

    Program program(root.path(), {"--autostart", "--support-report"});
    const std::string title = program.read_line();
    program.read_line();
    const std::string saved_line = program.read_line();
    const std::string where = program.read_line();
    ASSERT_EQ(exit_code(program.wait()), 0);
    EXPECT_EQ(title, "Marrowtindle support report");
    EXPECT_EQ(saved_line, "The support report was saved to your Desktop:");
    EXPECT_EQ(where, "~/Desktop/" + stem + "-3.txt");
    const std::string report = read_file(desktop / (stem + "-3.txt"));
    EXPECT_NE(report.find("Report made from: the command line (the app was not started)"),
              std::string::npos);
    EXPECT_EQ(report.find((root.path() / "home").string()), std::string::npos)
        << "the user folder is ~";
    EXPECT_FALSE(fs::exists(logs())) << "no log, no marker";
}

// Before, a home without a Desktop folder (no xdg-user-dirs) failed: "No such file or directory".
TEST_F(ProgramRun, SupportReportModeMakesAMissingDesktop) {
    const fs::path desktop = root.path() / "home" / "Desktop";
    ASSERT_FALSE(fs::exists(desktop));
    Program program(root.path(), {"--support-report"});
    EXPECT_EQ(program.read_line(), "Marrowtindle support report");
    program.read_line();
    EXPECT_EQ(program.read_line(), "The support report was saved to your Desktop:");
    ASSERT_EQ(exit_code(program.wait()), 0);
    ASSERT_TRUE(fs::is_directory(desktop));
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 1);
}

TEST_F(ProgramRun, SupportReportModeSaysWhenTheDesktopCannotTakeTheFile) {
    testing::write_file(root.path() / "home" / "Desktop", "a file, not a folder");
    Program program(root.path(), {"--support-report"});
    EXPECT_EQ(program.read_line("the report's title"), "Marrowtindle support report");
    program.read_line();
    EXPECT_EQ(program.read_line("the report's outcome"), "The report could not be saved.");
    ASSERT_EQ(exit_code(program.wait()), 1);
}

TEST_F(ProgramRun, OnlyTheExactArgumentStartsTheReportMode) {
    Program program(root.path(), {"--support-report=1"});
    const std::string line = program.read_line("the first line of a start");
    EXPECT_NE(line, "Marrowtindle support report");
}


// ---- the simulated desktop driven from outside: its microphone and its desktop log ----

// Speaks `words` after 1.5 s of silence (the start cue's time, whose audio is dropped) into a
// WAV file at espeak-ng's own rate.
void speak_clip(const fs::path& file, const std::string& words) {
    std::string text = "<speak><break time=\"1500ms\"/>" + words + "</speak>";
    std::string out = file.string();
    std::vector<char*> argv{const_cast<char*>("espeak-ng"), const_cast<char*>("-m"),
                            const_cast<char*>("-w"), out.data(), text.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::vector<nlohmann::json> json_lines(const fs::path& file) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

std::vector<nlohmann::json> of_event(const std::vector<nlohmann::json>& lines, const std::string& event) {
    std::vector<nlohmann::json> found;
    for (const auto& line : lines) {
        if (line.value("event", "") == event) found.push_back(line);
    }
    return found;
}

class SimDesktopRun : public ProgramRun {
  protected:
    fs::path data() const { return root.path() / "data" / "com.marrowtindle.healthcare"; }
    fs::path desktop_log() const { return root.path() / "desktop.jsonl"; }
    fs::path keyboard() const { return root.path() / "keyboard"; }
    std::vector<std::string> switches(const fs::path& microphone) const {
        return {"MARROWTINDLE_SIM_MICROPHONE=" + microphone.string(),
                "MARROWTINDLE_SIM_DESKTOP_LOG=" + desktop_log().string(),
                "MARROWTINDLE_SIM_KEYBOARD=" + keyboard().string()};
    }
    // Writes one chord to the simulated keyboard's pipe, as a person at a terminal would.
    void press(const std::string& chord) const {
        const int pipe = ::open(keyboard().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(pipe, 0) << std::strerror(errno);
        const std::string line = chord + "\n";
        EXPECT_EQ(::write(pipe, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(pipe);
    }
    // The tiny test model in the place of the edition's model.
    void install_tiny_model() const {
        fs::create_directories(data() / "models");
        fs::copy_file(fs::path(MT_BINARY_DIR) / "engine-fixtures" / "whisper-tiny-en.bin",
                      data() / "models" / "ggml-base.en.bin");
    }
    std::size_t log_count(const std::string& text) const {
        const std::string log = read_file(logs() / "marrowtindle.log");
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
};

TEST_F(SimDesktopRun, ASpokenTakeReachesHistoryAuditAndTheNotesField) {
    const fs::path clip = root.path() / "clip.wav";
    speak_clip(clip, "Please send the report today.");
    install_tiny_model();

    Program program(root.path(), {"--platform=sim"}, switches(clip));
    const auto window = parse_url_line(program.read_line("the main window's address"));
    ASSERT_TRUE(window) << read_file(root.path() / "stderr.txt");
    ASSERT_EQ(invoke(*window, "initialize_engine"), nullptr);
    // What the user has on the clipboard before the take.
    const std::string users = "the user's own note";
    ASSERT_EQ(invoke(*window, "copy_text_private", {{"text", users}}), nullptr);
    // The hot key's take, pressed on the simulated keyboard; the window hears of both presses
    // and answers the second with the stop, as the page does.
    testing::WindowEvents events(static_cast<std::uint16_t>(window->port), window->token);
    press("Ctrl+Shift+Space");
    ASSERT_TRUE(events.wait_for("global-recording-started")) << read_file(logs() / "marrowtindle.log");
    // The microphone plays in real time: the silence, the sentence, and a little after it.
    std::this_thread::sleep_for(4500ms);
    press("Ctrl+Shift+Space");
    ASSERT_TRUE(events.wait_for("global-toggle-recording")) << read_file(logs() / "marrowtindle.log");
    const auto result = invoke(*window, "stop_recording_and_transcribe");
    ASSERT_TRUE(result.is_object()) << result.dump();
    const std::string text = result.value("text", "");
    const std::string id = result.value("id", "");
    ASSERT_FALSE(text.empty());
    // The main window's hand-over of the finished take.
    const auto pasted =
        invoke(*window, "system_paste_transcription",
               {{"text", text}, {"recordId", id}, {"autoPaste", true}, {"autoCopy", false}});
    EXPECT_EQ(pasted, true) << pasted.dump();
    // The clipboard is given back a moment after the paste, on a thread of the program's.
    const auto restored = [&] {
        const auto clipboard = of_event(json_lines(desktop_log()), "clipboard");
        return clipboard.size() >= 3 && clipboard.back()["text"] == users;
    };
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !restored() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(exit_code(program.signal_and_wait(SIGTERM)), 0);

    auto opened = services::open_database_file((data() / "marrowtindle.db").string(), false);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ((*opened)->query_text_values("SELECT id || '|' || text || '|' || source FROM transcriptions"),
              std::vector<std::string>{id + "|" + text + "|system_hotkey"});
    EXPECT_EQ((*opened)->query_int64("SELECT COUNT(*) FROM audit_log WHERE event_type = 'transcription_complete'"),
              1);

    const auto lines = json_lines(desktop_log());
    const auto pastes = of_event(lines, "paste");
    ASSERT_EQ(pastes.size(), 1u) << read_file(desktop_log());
    EXPECT_EQ(pastes[0]["application"], "Notes");
    EXPECT_EQ(pastes[0]["text"], text);
    const auto fields = of_event(lines, "field");
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.back()["text"], text);
    // The user's text, the take's for the paste, then the user's again.
    const auto clipboard = of_event(lines, "clipboard");
    ASSERT_EQ(clipboard.size(), 3u) << read_file(desktop_log());
    EXPECT_EQ(clipboard[0]["text"], users);
    EXPECT_EQ(clipboard[1]["text"], text);
    EXPECT_EQ(clipboard[2]["text"], users);
    EXPECT_EQ(clipboard[2]["formats"], clipboard[0]["formats"]);
    EXPECT_EQ(fs::status(desktop_log()).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A call of the README's headless example: the command, its JSON body, and whether the clip is
// waited for first.
struct ReadmeCall {
    std::string command;
    std::string body;
    bool after_the_clip = false;
};

// The calls as the README writes them, read from the README itself.
std::vector<ReadmeCall> readme_calls() {
    constexpr std::string_view kPost = "POST /invoke/";
    std::vector<ReadmeCall> calls;
    bool wait = false;
    std::istringstream in(read_file(fs::path(MT_SOURCE_DIR) / "README.md"));
    for (std::string line; std::getline(in, line);) {
        if (line == "(wait for the clip)") wait = true;
        if (!line.starts_with(kPost)) continue;
        const std::size_t space = line.find(' ', kPost.size());
        calls.push_back({line.substr(kPost.size(), space - kPost.size()),
                         space == std::string::npos ? "{}" : line.substr(space + 1), std::exchange(wait, false)});
    }
    return calls;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The README's paste lacked the two switches the command requires, and a bare engine start
// began the general edition in this healthcare program, with its errors in the log.
TEST_F(SimDesktopRun, TheReadmesHeadlessCallsWorkAsWritten) {
    const auto calls = readme_calls();
    ASSERT_FALSE(calls.empty()) << "the README names no calls";
    const fs::path clip = root.path() / "clip.wav";
    speak_clip(clip, "Please send the report today.");
    fs::create_directories(data() / "models");
    fs::copy_file(fs::path(MT_BINARY_DIR) / "engine-fixtures" / "whisper-tiny-en.bin",
                  data() / "models" / "ggml-base.en.bin");

    Program program(root.path(), {"--platform=sim"}, switches(clip));
    const auto window = parse_url_line(program.read_line("the main window's address"));
    ASSERT_TRUE(window) << read_file(root.path() / "stderr.txt");
    nlohmann::json stopped = nlohmann::json::object();
    for (const ReadmeCall& call : calls) {
        // The microphone plays in real time: the silence, the sentence, and a little after it.
        if (call.after_the_clip) std::this_thread::sleep_for(4500ms);
        std::string body = call.body;
        replace_all(body, "\"<text>\"", nlohmann::json(stopped.value("text", "")).dump());
        replace_all(body, "\"<id>\"", nlohmann::json(stopped.value("id", "")).dump());
        const auto args = nlohmann::json::parse(body, nullptr, false);
        ASSERT_FALSE(args.is_discarded()) << call.command << ": " << call.body;
        const auto answer = invoke(*window, call.command, args);
        if (call.command == "stop_recording_and_transcribe") {
            ASSERT_TRUE(answer.is_object()) << answer.dump();
            stopped = answer;
        } else if (call.command == "system_paste_transcription") {
            EXPECT_EQ(answer, true) << answer.dump();
        } else {
            EXPECT_EQ(answer, nullptr) << call.command << ": " << answer.dump();
        }
    }
    const std::string text = stopped.value("text", "");
    ASSERT_FALSE(text.empty()) << stopped.dump();
    const auto pasted = [&] { return !of_event(json_lines(desktop_log()), "paste").empty(); };
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !pasted() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(exit_code(program.signal_and_wait(SIGTERM)), 0);

    auto opened = services::open_database_file((data() / "marrowtindle.db").string(), false);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ((*opened)->query_text_values("SELECT text FROM transcriptions"), std::vector<std::string>{text});
    // The audit log counts the words and keeps no text.
    std::istringstream spoken(text);
    const auto words = std::distance(std::istream_iterator<std::string>(spoken), std::istream_iterator<std::string>());
    EXPECT_EQ((*opened)->query_text_values(
                  "SELECT edition || '|' || word_count FROM audit_log WHERE event_type = 'transcription_complete'"),
              std::vector<std::string>{"healthcare|" + std::to_string(words)});
    const auto lines = json_lines(desktop_log());
    const auto pastes = of_event(lines, "paste");
    ASSERT_FALSE(pastes.empty()) << read_file(desktop_log());
    EXPECT_EQ(pastes.back()["text"], text);
    const auto fields = of_event(lines, "field");
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.back()["text"], text);
    // The engine started the program's own edition, so no general-edition errors.
    EXPECT_EQ(log_count("edition=general"), 0u);
    EXPECT_EQ(log_count("general correction path"), 0u);
    EXPECT_EQ(log_count("Initializing transcription engine: edition=healthcare"), 1u);
}

// Before, a signal during a take ended the program with the take in nothing: not in History,
// not kept as a recording.
TEST_F(SimDesktopRun, ASignalDuringATakeKeepsItsRecordingInsteadOfLosingIt) {
    const fs::path clip = root.path() / "clip.wav";
    speak_clip(clip, "This take is interrupted.");
    const fs::path kept = data() / "Recordings not transcribed";
    install_tiny_model();
    for (const int signal_number : {SIGTERM, SIGINT}) {
        Program program(root.path(), {"--platform=sim"}, switches(clip));
        const auto window = parse_url_line(program.read_line("the main window's address"));
        ASSERT_TRUE(window) << read_file(root.path() / "stderr.txt");
        ASSERT_EQ(invoke(*window, "initialize_engine"), nullptr);
        testing::WindowEvents events(static_cast<std::uint16_t>(window->port), window->token);
        press("Ctrl+Shift+Space");
        ASSERT_TRUE(events.wait_for("global-recording-started")) << read_file(logs() / "marrowtindle.log");
        // Past the start cue, whose audio is dropped, into the words.
        std::this_thread::sleep_for(2500ms);
        ASSERT_EQ(exit_code(program.signal_and_wait(signal_number)), 0)
            << read_file(logs() / "marrowtindle.log");
        EXPECT_FALSE(fs::exists(marker(program.pid())));
    }
    std::vector<fs::path> recordings;
    for (const auto& entry : fs::directory_iterator(kept)) recordings.push_back(entry.path());
    ASSERT_EQ(recordings.size(), 2u);
    for (const auto& recording : recordings) {
        EXPECT_TRUE(recording.filename().string().starts_with("Marrowtindle recording ")) << recording;
        // More than the 68-byte header: the take's samples are in it.
        EXPECT_GT(fs::file_size(recording), 68u + 4u * 8000u) << recording;
    }
    EXPECT_EQ(log_count("Take not transcribed (the program quit during the take); kept "), 2u)
        << read_file(logs() / "marrowtindle.log");
}

// Before, a take the main window started recorded on, unseen, once its page went away: a page
// opened later showed "Tap to record", and the next hot-key press transcribed and pasted it.
// Now a page that starts during the take learns of it, and one that never comes back ends it.
TEST_F(SimDesktopRun, ATakeWhoseWindowWentAwayRecordedOnUnseenAndWasPasted) {
    const fs::path clip = root.path() / "clip.wav";
    speak_clip(clip, "Nobody sees this take.");
    install_tiny_model();
    Program program(root.path(), {"--platform=sim"}, switches(clip));
    const auto window = parse_url_line(program.read_line("the main window's address"));
    ASSERT_TRUE(window) << read_file(root.path() / "stderr.txt");
    ASSERT_EQ(invoke(*window, "initialize_engine"), nullptr);
    const auto take_state = [&] { return invoke(*window, "get_take_state"); };
    EXPECT_EQ(take_state(), nlohmann::json({{"recording", false}, {"system", false}, {"paused", false}}));
    {
        testing::WindowEvents page(static_cast<std::uint16_t>(window->port), window->token);
        ASSERT_EQ(invoke(*window, "start_recording"), nullptr);
        // A page that starts now (a reload) learns of the running take.
        EXPECT_EQ(take_state(), nlohmann::json({{"recording", true}, {"system", false}, {"paused", false}}));
        std::this_thread::sleep_for(2500ms);
    }
    const std::string kept_line = "Take not transcribed (the main window's page went away); kept ";
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         log_count(kept_line) == 0 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(log_count(kept_line), 1u) << read_file(logs() / "marrowtindle.log");
    EXPECT_EQ(log_count("The main window's page has been gone for 10s during the take"), 1u);
    EXPECT_EQ(take_state()["recording"], false);
    ASSERT_EQ(exit_code(program.signal_and_wait(SIGTERM)), 0);
    EXPECT_EQ(of_event(json_lines(desktop_log()), "paste"), std::vector<nlohmann::json>{});
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(data() / "Recordings not transcribed")) {
        kept += entry.path().extension() == ".wav" ? 1 : 0;
    }
    EXPECT_EQ(kept, 1u);
}

TEST_F(SimDesktopRun, AMissingOrUnreadableMicrophoneFileIsOneLineAndSilence) {
    testing::write_file(root.path() / "noise.wav", "not a sound file at all");
    for (const auto& [file, reason] :
         {std::pair<fs::path, std::string>{root.path() / "absent.wav", "there is no such file"},
          {root.path() / "noise.wav", ""}}) {
        Program program(root.path(), {"--platform=sim"}, switches(file));
        const auto window = parse_url_line(program.read_line("the main window's address"));
        ASSERT_TRUE(window) << read_file(root.path() / "stderr.txt");
        program.signal_and_wait(SIGTERM);
        const std::string line = "The simulated microphone cannot play " + file.string() + ": " + reason;
        EXPECT_EQ(log_count(line), 1u) << read_file(logs() / "marrowtindle.log");
    }
    EXPECT_EQ(log_count("it stays silent"), 2u);
    EXPECT_EQ(log_count("The simulated microphone plays"), 0u);
}

}  // namespace
}  // namespace mt::app
