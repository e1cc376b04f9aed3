#pragma once
// Work that may not end on its own (a hostile document's page drawn by a library with no way
// to stop it) done in a forked child, or a program run in a fresh process: the parent gathers
// what the child writes and kills it when it runs past its time, grows past its memory, or the
// caller asks it to stop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace mt::platform {

struct ChildBounds {
    std::chrono::milliseconds time{30'000};
    // Growth of the child's resident memory over the parent's at the fork; the largest value
    // leaves the memory unwatched.
    std::uint64_t memory_bytes = 1ull << 30;
    // Checked every few milliseconds; set, the child is killed.
    const std::atomic<bool>* stop = nullptr;
};

enum class ChildFailure { TimedOut, TooLarge, Stopped, Failed };

// Runs `work` in a child, which writes its result to the descriptor it is given and ends;
// answers every byte written once the child has exited normally with status 0.
std::expected<std::string, ChildFailure> run_bounded_child(const std::function<void(int out)>& work,
                                                           const ChildBounds& bounds);

// Runs the program file `program` with `arguments` (after its own name) in a child that execs it
// at once, so that nothing of this process (its threads, their locks, the libraries it started)
// lives on in it; answers what the program wrote to its standard output once it has exited
// with status 0. The memory bound counts from this process's resident size.
std::expected<std::string, ChildFailure> run_bounded_program(const std::string& program,
                                                             const std::vector<std::string>& arguments,
                                                             const ChildBounds& bounds);

// How a child that ran to its end ended.
struct ChildEnding {
    std::string error_output;  // what it wrote to standard error, up to `kept_error_bytes`
    int exit_code = 0;         // when it exited
    int signal = 0;            // the signal that ended it; 0 when it exited
};

// Runs `work` in a child whose standard error is gathered by the parent; the child exits with
// the code `work` answers. Any ending is answered, so the caller can tell a library that ended
// the process from one that refused; the bounds stop the child as above.
std::expected<ChildEnding, ChildFailure> run_bounded_child_to_its_end(
    const std::function<int()>& work, const ChildBounds& bounds,
    std::size_t kept_error_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace mt::platform
