#include "support/program_process.h"

#include "support/build_paths.h"
#include "support/test_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>

extern char** environ;

namespace mt::testing {

namespace fs = std::filesystem;

Program::Program(const fs::path& root, std::vector<std::string> arguments,
                 std::vector<std::string> extra)
    : root_(root) {
    std::vector<std::string> environment = std::move(extra);
    const std::pair<const char*, const char*> folders[] = {
        {"XDG_STATE_HOME", "state"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
        {"XDG_RUNTIME_DIR", "run"},  {"TEMP", "tmp"},           {"HOME", "home"}};
    // The program's model downloads go to a proxy that refuses at once, so no test reaches the
    // published hosts; loopback addresses go direct.
    const std::pair<const char*, const char*> proxies[] = {{"https_proxy", "http://127.0.0.1:9"},
                                                           {"no_proxy", "127.0.0.1,localhost"}};
    // The test's own values of these names would come first and win.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto named = [&](const auto& pair) {
            const std::string name = pair.first;
            std::string upper = name;
            std::ranges::transform(upper, upper.begin(),
                                   [](unsigned char c) { return std::toupper(c); });
            return entry.starts_with(name + "=") || entry.starts_with(upper + "=");
        };
        const bool replaced = std::ranges::any_of(folders, named) ||
                              std::ranges::any_of(proxies, named) ||
                              entry.starts_with("all_proxy=") || entry.starts_with("ALL_PROXY=");
        if (!replaced) environment.emplace_back(*e);
    }
    for (const auto& [name, value] : proxies)
        environment.push_back(std::string(name) + "=" + value);
    for (const auto& [name, sub] : folders) {
        fs::create_directories(root / sub);
        fs::permissions(root / sub, fs::perms::owner_all, fs::perm_options::replace);
        environment.push_back(std::string(name) + "=" + (root / sub).string());
    }
    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string errors = (root / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    arguments.insert(arguments.begin(), MT_PROGRAM_PATH);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, MT_PROGRAM_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    stdout_ = out[0];
}

namespace {

// Waits for the child `pid` to end, at most `limit`: its wait status, or none when it runs on.
std::optional<int> ended_within(pid_t pid, std::chrono::milliseconds limit) {
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (ended >= 0) {
        pollfd ready{ended, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0)));
            if (polled > 0 || left.count() <= 0 || (polled < 0 && errno != EINTR)) break;
        }
        ::close(ended);
    }
    int status = 0;
    if (::waitpid(pid, &status, ended >= 0 ? WNOHANG : 0) != pid) return std::nullopt;
    return status;
}

}  // namespace

Program::~Program() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!ended_within(pid_, kEventLimit)) {
            ADD_FAILURE() << "The program did not end within " << kEventLimit.count()
                          << " s of SIGTERM; its standard error:\n"
                          << errors();
            kill(pid_, SIGKILL);
            ended_within(pid_, kEventLimit);
        }
    }
    close(stdout_);
}

Program::Line Program::next_line(std::chrono::milliseconds limit, std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (buffer_.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Line::Late;
        pollfd ready{stdout_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) return Line::Late;
        char chunk[512];
        const ssize_t got = polled < 0 ? -1 : ::read(stdout_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return Line::Ended;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    const auto end = buffer_.find('\n');
    line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return Line::Read;
}

std::string Program::read_line(std::string_view awaited, std::chrono::milliseconds limit) {
    std::string line;
    if (next_line(limit, line) == Line::Late) {
        ADD_FAILURE() << "No line on the program's standard output within " << limit.count()
                      << " ms (awaited: " << awaited << "); its standard error:\n"
                      << errors();
    }
    return line;
}

std::string Program::line_within(std::chrono::milliseconds limit) {
    std::string line;
    next_line(limit, line);
    return line;
}

int Program::wait(std::string_view awaited) {
    if (pid_ <= 0) return 0;
    auto status = ended_within(pid_, kEventLimit);
    if (!status) {
        ADD_FAILURE() << "The program did not end within " << kEventLimit.count()
                      << " s (awaited: " << awaited << "); its standard error:\n"
                      << errors();
        kill(pid_, SIGKILL);
        status = ended_within(pid_, kEventLimit);
    }
    pid_ = -1;
    return status.value_or(0);
}

int Program::signal_and_wait(int signal_number) {
    kill(pid_, signal_number);
    return wait(std::string("the program's end after signal ") + strsignal(signal_number));
}

std::string Program::errors() const { return read_file(root_ / "stderr.txt"); }

std::optional<MainWindow> parse_url_line(const std::string& line) {
    static const RE2 url(R"(Main window: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
    MainWindow window;
    if (!RE2::FullMatch(line, url, &window.port, &window.token)) return std::nullopt;
    return window;
}

std::string invoke_raw(const MainWindow& window, const std::string& command,
                       const nlohmann::json& args) {
    httplib::Client client("127.0.0.1", window.port);
    client.set_read_timeout(std::chrono::seconds(120));
    const auto answer =
        client.Post(("/invoke/" + command).c_str(), {{"X-Window-Token", window.token}}, args.dump(),
                    "application/json");
    if (!answer) return "\"no answer\"";
    return answer->body;
}

nlohmann::json invoke(const MainWindow& window, const std::string& command,
                      const nlohmann::json& args) {
    return nlohmann::json::parse(invoke_raw(window, command, args));
}

bool main_window_has_keyboard(const MainWindow& window) {
    const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
    while (invoke(window, "plugin:window|is_focused") != true) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace mt::testing
