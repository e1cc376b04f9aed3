#pragma once
// The OpenMP runtime's wait policy for the whole process. Libraries the program links (the text
// recognizer, the resampler) load the OpenMP runtime, and it reads OMP_WAIT_POLICY once, as it
// loads: a variable set any later is never seen, also not by an OpenMP build of the speech engine
// loaded afterwards. Left at its default, every idle OpenMP thread spins between the steps of a
// decode, which on a busy machine starves the threads doing the work (a one-second warm-up took
// minutes).

namespace mt::platform {

inline constexpr const char* kOpenMpWaitVariable = "OMP_WAIT_POLICY";

// Sets OMP_WAIT_POLICY to PASSIVE unless it is set already (the user's choice stays). The
// program's entry calls it before it loads the rest of the program, and so the runtime.
void choose_passive_openmp_wait();

}  // namespace mt::platform
