#pragma once
// Work that may not end on its own (a hostile document's page drawn by a library with no way
// to stop it) done in a forked child: the parent gathers what the child writes and kills it
// when it runs past its time, grows past its memory, or the caller asks it to stop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace mt::platform {

struct ChildBounds {
    std::chrono::milliseconds time{30'000};
    // Growth of the child's resident memory over the parent's at the fork.
    std::uint64_t memory_bytes = 1ull << 30;
    // Checked every few milliseconds; set, the child is killed.
    const std::atomic<bool>* stop = nullptr;
};

enum class ChildFailure { TimedOut, TooLarge, Stopped, Failed };

// Runs `work` in a child, which writes its result to the descriptor it is given and ends;
// answers every byte written once the child has exited normally with status 0.
std::expected<std::string, ChildFailure> run_bounded_child(const std::function<void(int out)>& work,
                                                           const ChildBounds& bounds);

}  // namespace mt::platform
