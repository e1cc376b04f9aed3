/*
 * Decides by a file lock whether this start is the first copy, and lets the first copy receive the
 * starts that follow. claim either wins the lock, binds the socket and starts a listener thread,
 * or sends this start to the lock's holder and keeps the reply in answer_. serve runs on the
 * listener thread and passes decoded messages to the handler until release wakes it through a
 * pipe. release joins that thread before it closes the descriptors the thread uses, and gives up
 * the lock last.
 */
#include "platform/linux/system/single_instance.h"

#include "base/logging.h"
#include "base/strict_json.h"
#include "platform/linux/system/single_instance_socket.h"
#include "platform/posix/exit_removals.h"
#include "platform/posix/thread_start.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kSingleInstanceLogTarget = "marrowtindle_lib::platform::single_instance";
// A start's message is small; anything longer is not ours.
constexpr std::size_t kMaxMessage = 1 << 20;

// Whether the file `fd` has open is still the one at `path`.
bool locked_file_is_at(const std::filesystem::path& path, int fd) {
    // Compares device and inode, since a file removed and made anew has the same path but is
    // another file. A path that no longer exists fails stat and counts as no match.
    struct stat open_file {};
    struct stat at_path {};
    return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &at_path) == 0 &&
           open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

// One wrong element spoils the whole message: {"arguments":["a",1],"workingFolder":"/x"} gives
// none because of the 1, not a shortened list.
std::optional<SecondInstance> decode(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    auto json = base::parse_strict_json(text);
    if (!json || !json->is_object()) return std::nullopt;
    auto args = json->find("arguments");
    auto folder = json->find("workingFolder");
    if (args == json->end() || !args->is_array() || folder == json->end() || !folder->is_string()) {
        return std::nullopt;
    }
    SecondInstance second;
    for (const auto& a : *args) {
        if (!a.is_string()) return std::nullopt;
        second.arguments.push_back(a.get<std::string>());
    }
    second.working_folder = folder->get<std::string>();
    return second;
}

}  // namespace

LinuxSingleInstance::LinuxSingleInstance(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)) {}

LinuxSingleInstance::~LinuxSingleInstance() { release(); }

std::expected<InstanceRole, std::string> LinuxSingleInstance::claim(const std::string& identifier,
                                                                    const SecondInstance& self,
                                                                    SecondInstanceHandler handler) {
    // A repeated claim keeps the listener and handler of the first one; the new arguments are
    // ignored.
    if (listen_fd_ >= 0) return InstanceRole::First;
    auto folder = folder_ ? std::expected<std::filesystem::path, std::string>(*folder_)
                          : instance_socket::private_folder();
    if (!folder) return std::unexpected(folder.error());
    socket_path_ = *folder / (identifier + ".sock");
    sockaddr_un address{};
    if (!instance_socket::fill_address(socket_path_, address)) {
        return std::unexpected("The socket path " + socket_path_.string() + " is too long.");
    }

    // The lock decides who is first; the kernel drops it when its holder dies, so a crashed
    // copy never blocks the next start. A copy that ends removes the lock file while it holds
    // it, so a lock won on a file that is no longer at its path claims nothing: open again.
    lock_path_ = *folder / (identifier + ".lock");
    const auto& lock_path = lock_path_;
    std::expected<std::string, std::string> sent =
        std::unexpected(std::string("the running copy does not listen yet"));
    // Each failed try sleeps 50 ms, which makes 2 seconds over 40 tries, on top of the time a try
    // spends waiting for an answer.
    for (int attempt = 0; attempt < 40; ++attempt) {
        lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_fd_ < 0) {
            return std::unexpected(
                instance_socket::errno_text(("open " + lock_path.string()).c_str()));
        }
        if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
            // Leaving the loop here keeps lock_fd_ open, which is how the code below tells a won
            // lock from spent tries.
            if (locked_file_is_at(lock_path, lock_fd_)) break;
        } else if (errno != EWOULDBLOCK) {
            // The text is made before close, which may change errno.
            const std::string error = instance_socket::errno_text("flock");
            ::close(lock_fd_);
            lock_fd_ = -1;
            return std::unexpected(error);
        } else {
            // The first copy may still be starting: give it a moment to listen.
            sent = instance_socket::send_to_first(address, self);
            if (sent) {
                ::close(lock_fd_);
                lock_fd_ = -1;
                answer_ = std::move(*sent);
                return InstanceRole::Second;
            }
        }
        ::close(lock_fd_);
        lock_fd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (lock_fd_ < 0) {
        return std::unexpected("Another copy is running but could not be reached: " + sent.error());
    }
    // Gone with the run: the exit ends the process without this object's destructor.
    if (!folder_ && !instance_socket::runtime_folder())
        remove_at_exit(*folder, ExitRemoval::IfEmpty);
    // Registered only now that the lock is won: a second copy has returned above and must not
    // remove the first copy's files when it exits.
    remove_at_exit(lock_path);
    remove_at_exit(socket_path_);

    ::unlink(socket_path_.c_str());  // left by a copy that died
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) {
        release();
        return std::unexpected(instance_socket::errno_text("socket"));
    }
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        auto error = instance_socket::errno_text(("listen on " + socket_path_.string()).c_str());
        release();
        return std::unexpected(error);
    }
    if (::pipe2(wake_fds_, O_CLOEXEC) != 0) {
        auto error = instance_socket::errno_text("pipe");
        release();
        return std::unexpected(error);
    }
    // Started last: serve uses listen_fd_ and wake_fds_ without a mutex, so they must be set
    // before the thread runs and stay unchanged until release has joined it.
    listener_ = start_thread([this, handler = std::move(handler)] { serve(handler); });
    return InstanceRole::First;
}

std::optional<std::string> LinuxSingleInstance::hand_to_running_copy(
    const std::string& identifier, const SecondInstance& self) const {
    return instance_socket::hand_to_running_copy(folder_, identifier, self);
}

void LinuxSingleInstance::serve(SecondInstanceHandler handler) {
    for (;;) {
        // The second entry is the read end of the pipe. The poll has no time-out, so the byte that
        // release writes there is what ends the wait.
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // Looked at before the socket, so a release wins over a connection that waits at the same
        // moment.
        if (ready < 0 || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ucred peer{};
        socklen_t size = sizeof peer;
        bool same_user =
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
        // Connections are served one after the other on this thread; the time limit on the read
        // keeps a silent peer from holding up later starts for good.
        std::optional<SecondInstance> second;
        if (same_user) {
            if (auto text =
                    instance_socket::read_all(fd, kMaxMessage, instance_socket::kPeerTimeoutMs))
                second = decode(*text);
        }
        if (!same_user) {
            log::warn(kSingleInstanceLogTarget, "A start of another user was refused");
        } else if (!second) {
            log::warn(kSingleInstanceLogTarget, "A second start sent an unreadable message");
        } else if (handler) {
            // Only a peer of this user reaches this point, so the answer stays with the user.
            (void)instance_socket::write_all(fd, handler(*second));
        }
        ::close(fd);
    }
}

void LinuxSingleInstance::release() {
    // Also runs on a half-finished claim and a second time: joinable() and the -1 marks skip what
    // was not opened or is already closed. The error paths of claim and the destructor rely on
    // this.
    if (listener_.joinable()) {
        char byte = 1;
        (void)!::write(wake_fds_[1], &byte, 1);
        listener_.join();
    }
    for (int* fd : {&wake_fds_[0], &wake_fds_[1], &listen_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    // The files are removed only by the object that holds the lock. In a second copy lock_fd_ is
    // -1, so the first copy's socket stays.
    if (lock_fd_ >= 0) {
        ::unlink(socket_path_.c_str());
        ::unlink(lock_path_.c_str());  // while it is held: see claim
        ::close(lock_fd_);             // drops the lock
        lock_fd_ = -1;
    }
}

}  // namespace mt::platform::linux_impl
