#pragma once
// The CLIPBOARD content the program hands to its keeper as it quits, and the bytes it travels
// in through the pipe between them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mt::platform::linux_impl {

struct KeptTarget {
    std::string name;  // the target a paste asks for
    std::string type;  // the type its data goes back with
    std::vector<std::uint8_t> bytes;  // in 8-bit items, as text and files are
};

struct KeptSelection {
    // The window that owns the selection as it is handed over: the keeper takes the selection
    // only from it, never from an application that copied meanwhile.
    std::uint64_t owner = 0;
    std::vector<KeptTarget> targets;
};

std::vector<std::uint8_t> encode_kept_selection(const KeptSelection& kept);
// None for bytes that are not a whole encoding.
std::optional<KeptSelection> decode_kept_selection(std::span<const std::uint8_t> bytes);
// The keeper's side: the encoding read from `fd` to its end, decoded.
std::optional<KeptSelection> read_kept_selection(int fd);

}  // namespace mt::platform::linux_impl
