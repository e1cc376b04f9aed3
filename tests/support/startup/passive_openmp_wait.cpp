// Linked into every test and benchmark binary: OpenMP's idle threads wait passively, as in the
// program, whose launcher sets the policy before it loads the rest. These binaries load the
// OpenMP runtime as they start and it reads the variable then, before any code of ours could set
// it (a variable set before the C library starts is dropped again as it starts), so a binary
// started without it starts itself again with it. Left spinning, the threads of the processor
// build's decodes starve each other on a busy machine (a warm-up of the tests' tiny model took
// 23 s instead of 3 s).
#include "platform/posix/openmp_wait.h"

#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

void passive_openmp_wait(int, char** argv, char** envp) {
    const std::string_view name = mt::platform::kOpenMpWaitVariable;
    std::size_t count = 0;
    for (char** entry = envp; *entry != nullptr; ++entry, ++count) {
        if (std::strncmp(*entry, name.data(), name.size()) == 0 && (*entry)[name.size()] == '=')
            return;
    }
    // The C library is not started yet: no allocation, only the system call.
    static char passive[] = "OMP_WAIT_POLICY=PASSIVE";
    static char* environment[4096];
    if (count + 2 > std::size(environment)) return;
    std::memcpy(environment, envp, count * sizeof(char*));
    environment[count] = passive;
    environment[count + 1] = nullptr;
    ::execve("/proc/self/exe", argv, environment);
    // Not started again: the binary runs on with the runtime's spinning waits.
}

[[gnu::section(".preinit_array"),
  gnu::used]] void (*const passive_before_libraries)(int, char**, char**) = passive_openmp_wait;

}  // namespace
