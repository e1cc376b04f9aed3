#pragma once
// What the C library's allocator keeps. glibc gives each thread that allocates an arena of its
// own and keeps what a job freed there for the next allocation, so a program that stays open all
// day would hold the peak of every large job it ran, once per thread that ran one.

namespace mt::platform {

// Caps the allocator's arenas at a few, unless the user set MALLOC_ARENA_MAX. Called first
// thing in main, before any thread allocates.
void limit_allocator_arenas();

// Hands the allocator's free pages back to the system. Costs a walk over the free memory:
// called after a large or long job, not after every small one.
void give_back_freed_memory();

}  // namespace mt::platform
