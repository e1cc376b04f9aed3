// marrowtindle-vulkan-probe LIBRARY [MODEL DEVICE]: opens the Vulkan build of whisper.cpp at
// LIBRARY with the program's checks and prints its Vulkan devices as one line of JSON; given a
// model and a device index, it prints instead the texts of a decode of the built-in speech clip
// on that device with and without flash attention. The program runs it before it opens any
// build or uses flash attention: a broken driver ends this process, never the program, and the
// driver starts in a fresh process rather than in a fork of the program's threads.

#include "embedded/speed_test_clip.h"
#include "platform/posix/library_environment.h"
#include "platform/vulkan_probe_answer.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::string answer_of(int argc, char** argv) {
    if (argc == 2) return mt::platform::vulkan_probe_answer(argv[1]);
    const std::string_view device_text(argv[3]);
    int device = -1;
    const auto [end, error] = std::from_chars(device_text.data(), device_text.data() + device_text.size(), device);
    if (error != std::errc() || end != device_text.data() + device_text.size() || device < 0) return {};
    return mt::platform::flash_attention_probe_answer(
        argv[1], argv[2], device, mt::platform::samples_of_pcm16(mt::embedded::speed_test_clip()));
}

}  // namespace

int main(int argc, char** argv) {
    mt::platform::set_library_environment();
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s LIBRARY [MODEL DEVICE]\n", mt::platform::kVulkanProbeName);
        return 2;
    }
    // The answer keeps standard output to itself: whatever the library or the driver prints
    // there goes to standard error.
    const int answer_fd = ::dup(STDOUT_FILENO);
    if (answer_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
    std::FILE* answer = ::fdopen(answer_fd, "w");
    if (answer == nullptr) return 1;
    const std::string text = answer_of(argc, argv);
    if (text.empty()) {
        std::fprintf(stderr, "%s: the device is no index: %s\n", mt::platform::kVulkanProbeName, argv[3]);
        return 2;
    }
    std::fputs(text.c_str(), answer);
    return std::fclose(answer) == 0 ? 0 : 1;
}
