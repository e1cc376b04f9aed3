#pragma once
// The environment variables that libraries the program loads read, set once as the program
// starts, before it starts any thread or loads the rest of itself. A variable set later could
// come too late (the OpenMP runtime reads OMP_WAIT_POLICY once, as it loads), and setting one
// while threads run is unsafe: adding a variable moves the C library's table of them, and a
// thread reading the environment at that moment (any library's getenv) reads the freed table
// and can crash. Nothing sets a variable once the program runs.

#include <array>
#include <string_view>

namespace mt::platform {

struct LibraryVariable {
    const char* entry;  // "NAME=value", as an environment holds it
    bool replaces;      // false: a value the user set stays

    constexpr std::string_view name() const {
        const std::string_view whole(entry);
        return whole.substr(0, whole.find('='));
    }
    constexpr std::string_view value() const {
        const std::string_view whole(entry);
        return whole.substr(whole.find('=') + 1);
    }
};

inline constexpr std::array<LibraryVariable, 4> kLibraryEnvironment{{
    // Left at its default, every idle OpenMP thread spins between the steps of a decode, which
    // on a busy machine starves the threads doing the work (a one-second warm-up took minutes).
    // Libraries the program links (the text recognizer, the resampler) load the runtime, and an
    // OpenMP build of the speech engine loaded afterwards shares it.
    {"OMP_WAIT_POLICY=PASSIVE", false},
    // ggml reads it as it loads: without it a failed assertion starts a debugger on the whole
    // process before aborting.
    {"GGML_NO_BACKTRACE=1", true},
    // ggml's processor code sets this itself as it starts (with 200 ms) unless it is set: here
    // it is set first, before any thread, to what ggml would choose.
    {"KMP_BLOCKTIME=200", false},
    // A missing JACK server is not started on the program's behalf by any JACK client it loads.
    {"JACK_NO_START_SERVER=1", false},
}};

// Sets kLibraryEnvironment. The program's entry and the Vulkan probe's call it first thing.
void set_library_environment();

}  // namespace mt::platform
