#pragma once
// The program itself as a child process: its folders redirected into a folder of the test's
// own, its standard output read line by line, its end waited for.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::testing {

class Program {
  public:
    // `extra`: further NAME=value entries of the program's environment.
    Program(const std::filesystem::path& root, std::vector<std::string> arguments,
            std::vector<std::string> extra = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    // The next line on standard output, or empty when none comes in time.
    std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // The wait status once the process has ended.
    int wait();
    int signal_and_wait(int signal_number);

  private:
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

}  // namespace mt::testing
