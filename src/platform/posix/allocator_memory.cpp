#include "platform/posix/allocator_memory.h"

#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>

namespace mt::platform {

namespace {

// Enough for the event loop, the page host and a running job not to wait on one another's
// allocations; few enough that a job's freed memory is found again by the next one.
constexpr int kArenas = 4;

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

}  // namespace

void limit_allocator_arenas() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
    mallopt(M_ARENA_MAX, kArenas);
}

void give_back_freed_memory() { malloc_trim(0); }

void prefer_large_pages(void* data, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
    if (end <= first) return;
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace mt::platform
