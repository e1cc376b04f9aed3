#pragma once
// The program itself as a child process: its folders redirected into a folder of the test's
// own, its standard output read line by line, its end waited for.

#include "support/wait_limits.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::testing {

class Program {
  public:
    // `extra`: further NAME=value entries of the program's environment.
    Program(const std::filesystem::path& root, std::vector<std::string> arguments,
            std::vector<std::string> extra = {});
    // A program still running is asked to end with SIGTERM, and killed only when it outlives the
    // limit: a start killed while it opens the audio libraries leaves JACK's database of the user
    // (one for the whole machine, under /dev/shm) locked, and the next start that lists audio
    // devices, anywhere on the machine, waits there until it is killed in turn.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    // The next line on standard output, or empty once the output has ended. A line that has not
    // come within `limit` fails the test, naming `awaited`, with the program's standard error.
    std::string read_line(std::string_view awaited = "the next line",
                          std::chrono::milliseconds limit = kEventLimit);
    // The next line if one comes within `limit`, else empty: for a test that none comes.
    std::string line_within(std::chrono::milliseconds limit);

    // The wait status once the process has ended. A process that has not ended within the limit
    // fails the test, naming `awaited`, and is killed.
    int wait(std::string_view awaited = "the program's end");
    int signal_and_wait(int signal_number);

  private:
    enum class Line { Read, Ended, Late };
    Line next_line(std::chrono::milliseconds limit, std::string& line);
    std::string errors() const;

    std::filesystem::path root_;
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

// The main page's address as the program prints it when it runs headless.
struct MainWindow {
    int port = 0;
    std::string token;
};

std::optional<MainWindow> parse_url_line(const std::string& line);

// A command invoked as the window's page invokes it: the answer's body, or "\"no answer\"" when
// none came; `invoke` reads it as JSON.
std::string invoke_raw(const MainWindow& window, const std::string& command,
                       const nlohmann::json& args = nlohmann::json::object());
nlohmann::json invoke(const MainWindow& window, const std::string& command,
                      const nlohmann::json& args = nlohmann::json::object());

// Waits, at most the tests' event limit, until the running copy's main window has the keyboard.
// A second start is answered before the running copy brings that window forward, which on a
// loaded machine may come after the application a test starts next had the keyboard, and take
// it; the window's own question queues behind that job on the copy's event loop.
bool main_window_has_keyboard(const MainWindow& window);

}  // namespace mt::testing
