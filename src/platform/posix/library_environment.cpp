/*
 * Copies the entries of kLibraryEnvironment into the process environment; a variable already set
 * is overwritten only where the entry's `replaces` is true.
 */
#include "platform/posix/library_environment.h"

#include <cstdlib>
#include <string>

namespace mt::platform {

void set_library_environment() {
    for (const auto& variable : kLibraryEnvironment) {
        const std::string name(variable.name());
        const std::string value(variable.value());
        ::setenv(name.c_str(), value.c_str(), variable.replaces ? 1 : 0);
    }
}

}  // namespace mt::platform
