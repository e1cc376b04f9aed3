#pragma once
// The second start's side of the single-instance socket, and the pieces both sides share: the
// private folder of the socket, the address, and whole writes and reads with a time limit. It
// needs nothing but the C and C++ libraries, so that the program's entry can hand a start to the
// running copy before it loads the rest of the program.

#include "platform/single_instance.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/un.h>

namespace mt::platform::linux_impl::instance_socket {

inline constexpr int kPeerTimeoutMs = 2000;

std::string errno_text(const char* what);

// $XDG_RUNTIME_DIR when it is an absolute path.
std::optional<std::filesystem::path> runtime_folder();
// The folder for the socket and the lock, private to this user: the runtime folder, else
// "marrowtindle-<uid>" in the temporary folder (made 0700, refused when it is anyone else's).
std::expected<std::filesystem::path, std::string> private_folder();

// False when the path does not fit a socket address.
bool fill_address(const std::filesystem::path& path, sockaddr_un& address);

bool write_all(int fd, std::string_view data);
// Reads until the peer closes; none past `limit` bytes or the time-out.
std::optional<std::string> read_all(int fd, std::size_t limit, int timeout_ms);

// Hands this start to the first copy and returns its answer.
std::expected<std::string, std::string> send_to_first(const sockaddr_un& address,
                                                      const SecondInstance& self);

// Hands `self` to the copy that listens for `identifier` in `folder` (unset: the private
// folder): its answer, or none when no copy can be reached now.
std::optional<std::string> hand_to_running_copy(const std::optional<std::filesystem::path>& folder,
                                                const std::string& identifier,
                                                const SecondInstance& self);

}  // namespace mt::platform::linux_impl::instance_socket
