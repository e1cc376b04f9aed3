#pragma once
// Single instance through a Unix socket "<identifier>.sock" in a folder only this user can
// enter ($XDG_RUNTIME_DIR, else "marrowtindle-<uid>" in the temporary folder, made 0700). The
// first copy listens; a later copy connects, sends its arguments and working folder as one JSON
// line, reads the first copy's answer until it closes, and ends. A socket file left by a copy that
// died is replaced. Peers of another user are refused (SO_PEERCRED). The socket, the lock file
// and a folder made in the temporary folder go at exit.

#include "platform/single_instance.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

namespace mt::platform::linux_impl {

class LinuxSingleInstance final : public SingleInstance {
  public:
    // `folder` unset: the folder described above.
    explicit LinuxSingleInstance(std::optional<std::filesystem::path> folder = std::nullopt);
    ~LinuxSingleInstance() override;

    std::expected<InstanceRole, std::string> claim(const std::string& identifier,
                                                   const SecondInstance& self,
                                                   SecondInstanceHandler handler) override;
    void release() override;
    std::string first_copy_answer() const override { return answer_; }

    // Hands `self` to a copy that runs and listens, without claiming anything: its answer, or
    // none when no copy can be reached now (the start then claims as usual, which also covers a
    // copy still starting). For starts that only carry an action to the running copy and should
    // reach it before any set-up of their own.
    std::optional<std::string> hand_to_running_copy(const std::string& identifier,
                                                    const SecondInstance& self) const;

  private:
    void serve(SecondInstanceHandler handler);

    std::optional<std::filesystem::path> folder_;
    std::filesystem::path socket_path_;
    std::filesystem::path lock_path_;
    std::string answer_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};
    std::thread listener_;
};

}  // namespace mt::platform::linux_impl
