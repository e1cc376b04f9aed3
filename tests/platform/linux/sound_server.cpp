/*
 * Runs a PulseAudio daemon as a child process and points this process's clients at its socket
 * through the environment. The constructor only launches it, so ready() has to succeed before
 * anything is played. pid_ carries the state: positive while the child is still to be waited for,
 * -1 once it has been.
 */
#include "sound_server.h"

#include "child_process.h"
#include "support/test_files.h"
#include "support/wait_limits.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace mt::platform::linux_impl::testing {
namespace {

using namespace std::chrono_literals;

bool accepts_connections(const std::filesystem::path& socket_path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path that does not fit sun_path, so the test's folder must have a short one.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

SoundServer::SoundServer(const std::filesystem::path& folder)
    : folder_(folder), socket_(folder / "native"), log_(folder / "pulseaudio.log") {
    // Without this setting a client that finds no daemon could start one of its own.
    mt::testing::write_file(folder / "client.conf", "autospawn = no\n");
    setenv("PULSE_CLIENTCONFIG", (folder / "client.conf").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
    // With -n the daemon loads only the two modules named here, and the idle time of -1 keeps it
    // running between clients.
    pid_ = start_process(
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
         "--disable-shm=true", "--log-target=stderr",
         "-L", "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1",
         "-L", "module-null-sink sink_name=mt_null rate=48000"},
        {"HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + folder.string(),
         "PULSE_RUNTIME_PATH=" + (folder / "runtime").string(),
         "PULSE_STATE_PATH=" + (folder / "state").string()},
        log_);
}

SoundServer::~SoundServer() { stop(); }

bool SoundServer::ready() {
    const auto deadline = std::chrono::steady_clock::now() + mt::testing::kEventLimit;
    while (pid_ > 0 && !accepts_connections(socket_)) {
        int status = 0;
        // WNOHANG collects a daemon that has already ended, for example on a bad argument, so the
        // wait stops early. Its pid may then be reused, hence the -1.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(20ms);
    }
    // Asked once more, as the loop also ends at the deadline.
    return pid_ > 0 && accepts_connections(socket_);
}

void SoundServer::stop() {
    // Makes a second call harmless, and keeps -1 away from kill(), which would signal every
    // process it may reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    (void)wait_for_exit(pid_, 5s);
    pid_ = -1;
}

bool SoundServer::play(const std::filesystem::path& clip) {
    return run_to_end({"paplay", "--device=mt_null", clip.string()}, log_);
}

std::string SoundServer::log() const { return mt::testing::read_file(log_); }

}  // namespace mt::platform::linux_impl::testing
