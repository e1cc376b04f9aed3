/*
 * Passes the module's file name and entry name to the platform's module loader.
 */
#include "program/program_module.h"

#include "platform/posix/module_entry.h"

namespace mt::program {

int run_program_module(int argc, char** argv) {
    return platform::run_module_entry(kProgramModuleName, kProgramModuleEntry, argc, argv);
}

}  // namespace mt::program
