// Linked into every test and benchmark binary: the libraries see the environment the program's
// entry gives them (platform/posix/library_environment.h), OpenMP's idle threads waiting
// passively among it. These binaries load the OpenMP runtime as they start and it reads its
// variable then, before any code of ours could set it (a variable set before the C library starts
// is dropped again as it starts), so a binary started without the variables starts itself again
// with them. Left spinning, the threads of the processor build's decodes starve each other on a
// busy machine (a warm-up of the tests' tiny model took 23 s instead of 3 s).
#include "platform/posix/library_environment.h"

#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

bool has_variable(char** envp, std::string_view name) {
    for (char** entry = envp; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, name.data(), name.size()) == 0 && (*entry)[name.size()] == '=')
            return true;
    }
    return false;
}

void library_environment_first(int, char** argv, char** envp) {
    using mt::platform::kLibraryEnvironment;
    // The C library is not started yet: no allocation, only the system call.
    static char* environment[4096];
    std::size_t count = 0;
    for (char** entry = envp; *entry != nullptr; ++entry) ++count;
    if (count + kLibraryEnvironment.size() + 1 > std::size(environment)) return;
    std::memcpy(environment, envp, count * sizeof(char*));
    std::size_t added = 0;
    for (const auto& variable : kLibraryEnvironment) {
        if (has_variable(envp, variable.name())) continue;
        // execve reads the entries and never writes them.
        environment[count + added++] = const_cast<char*>(variable.entry);
    }
    if (added == 0) return;
    environment[count + added] = nullptr;
    ::execve("/proc/self/exe", argv, environment);
    // Not started again: the binary runs on with the libraries' defaults.
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const library_environment_before_libraries)(
    int, char**, char**) = library_environment_first;

}  // namespace
