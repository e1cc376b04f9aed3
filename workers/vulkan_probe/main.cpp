// marrowtindle-vulkan-probe LIBRARY: opens the Vulkan build of whisper.cpp at LIBRARY with the
// program's checks and prints its Vulkan devices as one line of JSON. The program runs it at
// start, before it opens any build: a broken driver ends this process, never the program, and
// the driver starts in a fresh process rather than in a fork of the program's threads.

#include "platform/vulkan_probe_answer.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY\n", mt::platform::kVulkanProbeName);
        return 2;
    }
    // The answer keeps standard output to itself: whatever the library or the driver prints
    // there goes to standard error.
    const int answer_fd = ::dup(STDOUT_FILENO);
    if (answer_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
    std::FILE* answer = ::fdopen(answer_fd, "w");
    if (answer == nullptr) return 1;
    std::fputs(mt::platform::vulkan_probe_answer(argv[1]).c_str(), answer);
    return std::fclose(answer) == 0 ? 0 : 1;
}
