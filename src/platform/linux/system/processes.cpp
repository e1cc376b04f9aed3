/*
 * Tells who this process is, whether another process lives and which program it runs, and starts
 * programs that go on by themselves. Program files come from the exe links under /proc and life
 * from signal 0. Each started child gets a waiting thread, so that is_running stops counting it
 * once it has ended. The class holds no state, and system_processes hands out one shared instance.
 */
#include "platform/linux/system/processes.h"
#include "platform/posix/thread_start.h"

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace mt::platform::linux_impl {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

// None when the link cannot be read, as for a process that has ended. A link text of "/opt/tool
// (deleted)" gives "/opt/tool".
std::optional<std::filesystem::path> read_exe_link(const std::string& link) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(link, ec);
    if (ec) return std::nullopt;
    auto text = target.string();
    if (text.ends_with(kDeletedSuffix)) text.resize(text.size() - kDeletedSuffix.size());
    return std::filesystem::path(text);
}

}  // namespace

ProcessId LinuxProcesses::current_id() const { return static_cast<ProcessId>(::getpid()); }

std::expected<std::filesystem::path, std::string> LinuxProcesses::current_executable() const {
    if (auto path = read_exe_link("/proc/self/exe")) return *path;
    return std::unexpected(std::string("The program file of this process cannot be read."));
}

bool LinuxProcesses::is_running(ProcessId id) const {
    // Ids beyond pid_t would turn negative, and 0 or -1 would address process groups.
    if (id == 0 || id > static_cast<ProcessId>(std::numeric_limits<pid_t>::max())) return false;
    if (::kill(static_cast<pid_t>(id), 0) == 0) return true;
    return errno == EPERM;
}

std::optional<std::filesystem::path> LinuxProcesses::executable_of(ProcessId id) const {
    if (id == 0) return std::nullopt;
    return read_exe_link("/proc/" + std::to_string(id) + "/exe");
}

std::expected<ProcessId, std::string> LinuxProcesses::spawn_detached(
    const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv_text;
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into argv_text, so that vector must be complete first: a later push_back
    // could move the strings and leave them dangling.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // A bare name such as "tool" is looked up in PATH, while "./tool" or "/usr/bin/tool" is
    // started as given.
    int rc =
        program.has_parent_path()
            ? ::posix_spawn(&pid, argv_text[0].c_str(), nullptr, nullptr, argv.data(), environ)
            : ::posix_spawnp(&pid, argv_text[0].c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns its error code instead of setting errno.
    if (rc != 0) {
        return std::unexpected("Could not start " + program.string() + ": " + std::strerror(rc));
    }
    // Someone must reap the child, or it stays a zombie that still counts as running.
    start_thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return static_cast<ProcessId>(pid);
}

}  // namespace mt::platform::linux_impl

namespace mt::platform {

const Processes& system_processes() {
    static const linux_impl::LinuxProcesses processes;
    return processes;
}

}  // namespace mt::platform
