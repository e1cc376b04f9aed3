/*
 * Loads a module from the folder of the running executable and hands control to one of its
 * functions, whose result it returns.
 */
#include "platform/posix/module_entry.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace mt::platform {

int run_module_entry(const char* module_file_name, const char* entry_name, int argc, char** argv) {
    std::error_code error;
    // The kernel's link names the real executable whatever the working folder or argv[0] says.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "Marrowtindle: its own executable cannot be found: %s\n",
                     error.message().c_str());
        return 1;
    }
    const auto module = executable.parent_path() / module_file_name;
    // The path holds a slash, so dlopen takes this very file and does not search the library
    // folders. The handle is never closed, so the module stays loaded after its entry returns.
    void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "Marrowtindle: the program could not be loaded: %s\n", ::dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, entry_name));
    if (entry == nullptr) {
        std::fprintf(stderr, "Marrowtindle: %s has no entry %s\n", module.c_str(), entry_name);
        return 1;
    }
    return entry(argc, argv);
}

}  // namespace mt::platform
