#pragma once
// The program proper is a module beside the executable ("marrowtindle-program.so"): the
// executable loads it only for a start that runs the program, so that a start that hands an
// action to the running copy loads none of its few hundred libraries.

namespace mt::program {

inline constexpr const char* kProgramModuleName = "marrowtindle-program.so";
// The module's entry, a C name so that it can be looked up.
inline constexpr const char* kProgramModuleEntry = "marrowtindle_program_main";

// Loads the module from the executable's folder and runs the program: its exit code, or 1 with
// a line on standard error when the module cannot be loaded.
int run_program_module(int argc, char** argv);

}  // namespace mt::program
