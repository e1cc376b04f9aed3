// The speech library is opened, and the sound devices first used, on the program's threads while
// others run: neither may set an environment variable, since adding one moves the C library's
// table of them while other threads read it (a reader then follows freed pointers). The program's
// entry sets what the libraries read before any thread starts. Each first use runs in a fresh
// process whose environment is what the entry makes of one that has none of those variables.

#include "platform/linux/media/portaudio_devices.h"
#include "platform/posix/library_environment.h"
#include "platform/whisper_library.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace mt::platform::linux_impl {
namespace {

std::vector<std::string> environment_now() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

// Ends the process with 0 when `first_use` left the environment that the program's entry sets,
// its table and its entries, as it found them.
[[noreturn]] void exit_whether_unchanged(const std::function<void()>& first_use) {
    for (const auto& variable : kLibraryEnvironment) ::unsetenv(std::string(variable.name()).c_str());
    set_library_environment();
    char** const table = environ;
    const auto before = environment_now();
    first_use();
    std::_Exit(environ == table && environment_now() == before ? 0 : 1);
}

TEST(LibraryEnvironment, TheLibrariesFirstUsesSetNoVariable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::pair<std::string, std::function<void()>>> first_uses = {
        {"opening the speech library", [] { (void)whisper_library(); }},
        {"the sound devices", [] { (void)make_portaudio_capture()->host_name(); }},
    };
    for (const auto& [what, first_use] : first_uses) {
        SCOPED_TRACE(what);
        EXPECT_EXIT(exit_whether_unchanged(first_use), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace mt::platform::linux_impl
