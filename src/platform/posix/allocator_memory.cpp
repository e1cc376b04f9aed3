#include "platform/posix/allocator_memory.h"

#include <cstdlib>

#include <malloc.h>

namespace mt::platform {

namespace {

// Enough for the event loop, the page host and a running job not to wait on one another's
// allocations; few enough that a job's freed memory is found again by the next one.
constexpr int kArenas = 4;

}  // namespace

void limit_allocator_arenas() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
    mallopt(M_ARENA_MAX, kArenas);
}

void give_back_freed_memory() { malloc_trim(0); }

}  // namespace mt::platform
