#include "platform/linux/wayland/offer_pipes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace mt::platform::linux_impl {
namespace {

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

}  // namespace

void write_within(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        const int left = milliseconds_until(deadline);
        if (left <= 0) return;
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, left) <= 0) return;
    }
}

std::optional<std::vector<std::uint8_t>> read_within(int fd, std::chrono::milliseconds limit) {
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const int left = milliseconds_until(deadline);
        pollfd in{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&in, 1, left) <= 0) return std::nullopt;
        std::uint8_t chunk[16384];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

}  // namespace mt::platform::linux_impl
