#pragma once
// Runs the entry of a shared module that lies beside the executable.

namespace mt::platform {

// Loads `module_file_name` from the executable's folder, its symbols visible to what loads later
// (as an executable's own libraries are), and returns what its C entry `entry_name` answers for
// the arguments; 1, with a line on standard error, when the module or its entry cannot be found.
int run_module_entry(const char* module_file_name, const char* entry_name, int argc, char** argv);

}  // namespace mt::platform
