#pragma once
// The OpenMP runtime's wait policy for the whole process. Libraries the program links (the text
// recognizer, the resampler) load the OpenMP runtime at start, and it reads OMP_WAIT_POLICY once,
// then: a variable set any later is never seen, also not by an OpenMP build of the speech engine
// loaded afterwards. Left at its default, every idle OpenMP thread spins between the steps of a
// decode, which on a busy machine starves the threads doing the work (a one-second warm-up took
// minutes).

namespace mt::platform {

inline constexpr const char* kOpenMpWaitVariable = "OMP_WAIT_POLICY";

// When OMP_WAIT_POLICY is unset, sets it to PASSIVE and starts this executable afresh in the
// same process, with the same arguments; returns when the variable was set already (the user's
// choice stays) or the fresh start failed. Call it first thing in main, before any thread.
void restart_with_passive_openmp_wait(char** argv);

}  // namespace mt::platform
