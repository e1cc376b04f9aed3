#pragma once
// What the C library's allocator keeps. glibc gives each thread that allocates an arena of its
// own and keeps what a job freed there for the next allocation, so a program that stays open all
// day would hold the peak of every large job it ran, once per thread that ran one.

#include <cstddef>

namespace mt::platform {

// Caps the allocator's arenas at a few, unless the user set MALLOC_ARENA_MAX. Called first
// thing in main, before any thread allocates.
void limit_allocator_arenas();

// Hands the allocator's free pages back to the system. Costs a walk over the free memory:
// called after a large or long job, not after every small one.
void give_back_freed_memory();

// Asks for the whole large pages inside `bytes` of room at `data`, about to be written from the
// start, to be backed by large pages where the system allows it. A reply of tens of megabytes
// otherwise takes a page fault every 4 KB, and on a virtual machine those faults cost more than
// the writing itself. Room beyond what is written is backed by one large page at most; a hint
// the system refuses changes nothing.
void prefer_large_pages(void* data, std::size_t bytes);

}  // namespace mt::platform
