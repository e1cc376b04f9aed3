#pragma once
// The process's peak resident memory so far, for the benchmarks' memory figures.

#include <sys/resource.h>

inline long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
