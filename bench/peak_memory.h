#pragma once
// Peak resident memory, for the benchmarks' memory figures: this process's own so far, and any
// process's from /proc (reset first, so that the peak of one stretch of work can be read).

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>

inline long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A memory field of /proc/<pid>/status ("VmRSS", "VmHWM") in bytes; 0 when it cannot be read.
inline std::int64_t process_memory_bytes(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string key = std::string(field) + ":";
    for (std::string word; status >> word;) {
        if (word == key) {
            std::int64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// The process's peak resident set (VmHWM) starts again from its current one (Linux's
// clear_refs).
inline void reset_peak_rss(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}
