#pragma once
// The pipes that carry clipboard content between Wayland clients: the compositor hands the
// reading end to the one that pastes and the writing end to the owner, and either may be slow
// or gone.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mt::platform::linux_impl {

// Writes all of `bytes` to a reader that may be slow, giving up once `limit` has passed.
void write_within(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit);
// Reads until the writer closes its end; none when it had not within `limit` or the read failed.
std::optional<std::vector<std::uint8_t>> read_within(int fd, std::chrono::milliseconds limit);

}  // namespace mt::platform::linux_impl
