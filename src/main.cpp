#include "app/run.h"
#include "platform/posix/allocator_memory.h"
#include "platform/posix/openmp_wait.h"

int main(int argc, char** argv) {
    mt::platform::restart_with_passive_openmp_wait(argv);
    mt::platform::limit_allocator_arenas();
    return mt::app::run(argc, argv);
}
