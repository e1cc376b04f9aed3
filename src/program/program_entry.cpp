// The entry of the program module (see program_module.h).

#include "platform/posix/allocator_memory.h"
#include "program/run.h"

extern "C" [[gnu::visibility("default")]] int marrowtindle_program_main(int argc, char** argv) {
    mt::platform::limit_allocator_arenas();
    return mt::program::run(argc, argv);
}
