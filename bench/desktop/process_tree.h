#pragma once
// The processes below one process, from /proc: their names and the processor time each has
// used, for the desktop benchmarks that set a program's time against its web engine's.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace mt::bench {

struct ProcessFacts {
    pid_t parent = 0;
    std::string name;     // as /proc shows it: cut to 15 characters
    long long ticks = 0;  // user and system time, in clock ticks
};

// The facts of `pid`; false when it has ended or /proc cannot be read.
bool read_process(pid_t pid, ProcessFacts& facts);

// Every process below `root`, the root itself first.
std::vector<std::pair<pid_t, ProcessFacts>> process_tree(pid_t root);

}  // namespace mt::bench
