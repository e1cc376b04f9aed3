/*
 * Carries one start's arguments and working folder to the running copy over a Unix socket and
 * brings back its reply. private_folder picks where the socket lies, fill_address turns its path
 * into an address, and send_to_first connects, writes the message, closes its sending side and
 * reads the answer. The end of the stream marks the end of the data in both directions, so no
 * length is sent.
 */
#include "platform/linux/system/single_instance_socket.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace mt::platform::linux_impl::instance_socket {
namespace {

constexpr std::size_t kMaxAnswer = 64 << 10;

// Gives {"arguments":["--open"],"workingFolder":"/home"} and a newline. dump without an indent
// writes a single line and escapes line breaks inside strings.
std::string encode(const SecondInstance& self) {
    nlohmann::json message = {{"arguments", self.arguments},
                              {"workingFolder", self.working_folder.string()}};
    return message.dump() + "\n";
}

}  // namespace

// Takes errno as it stands, so it must come before close or another call that may change it.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::optional<std::filesystem::path> runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime);
    return std::nullopt;
}

std::expected<std::filesystem::path, std::string> private_folder() {
    if (auto runtime = runtime_folder()) return *runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    auto folder = base / ("marrowtindle-" + std::to_string(::getuid()));
    // EEXIST is no failure, since an earlier start may have made the folder; the checks below then
    // decide.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(errno_text(("Could not create " + folder.string()).c_str()));
    }
    // lstat does not follow a symbolic link, so a link to a folder fails the directory test. The
    // mask 077 covers the bits of group and others: mode 0700 passes, 0750 does not.
    struct stat st {};
    // Someone else may have made the folder first in a shared temporary folder.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        return std::unexpected("The folder " + folder.string() +
                               " is not a private folder of this user.");
    }
    return folder;
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    // sun_path has 108 bytes on Linux and the ending zero needs one, so a path of 107 bytes fits
    // and one of 108 does not.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE, which would end the process by
        // default.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> read_all(int fd, std::size_t limit, int timeout_ms) {
    std::string data;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Worked out anew each round, so a peer that sends a byte now and then cannot stretch the
        // limit: 1500 ms into 2000, the next poll waits at most 500.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() > limit) return std::nullopt;
    }
}

// The first copy closes the connection once it has written the answer, so a clean end of the
// read means it arrived.
std::expected<std::string, std::string> send_to_first(const sockaddr_un& address,
                                                      const SecondInstance& self) {
    // The shutdown after the message lets the first copy's read_all see its end; without it that
    // read would time out and drop the message. This side can still receive the answer.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_text("socket"));
    std::expected<std::string, std::string> result;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        result = std::unexpected(errno_text("connect"));
    } else if (!write_all(fd, encode(self)) || ::shutdown(fd, SHUT_WR) != 0) {
        result = std::unexpected(errno_text("send"));
    } else if (auto answer = read_all(fd, kMaxAnswer, kPeerTimeoutMs)) {
        result = std::move(*answer);
    } else {
        result = std::unexpected(std::string("The running copy did not answer."));
    }
    ::close(fd);
    return result;
}

std::optional<std::string> hand_to_running_copy(const std::optional<std::filesystem::path>& folder,
                                                const std::string& identifier,
                                                const SecondInstance& self) {
    auto found =
        folder ? std::expected<std::filesystem::path, std::string>(*folder) : private_folder();
    if (!found) return std::nullopt;
    sockaddr_un address{};
    if (!fill_address(*found / (identifier + ".sock"), address)) return std::nullopt;
    // A socket left by a copy that died refuses the connection: nothing is reached.
    auto sent = send_to_first(address, self);
    if (!sent) return std::nullopt;
    return std::move(*sent);
}

}  // namespace mt::platform::linux_impl::instance_socket
