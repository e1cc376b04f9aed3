#include "app/run.h"
#include "platform/posix/allocator_memory.h"

int main(int argc, char** argv) {
    mt::platform::limit_allocator_arenas();
    return mt::app::run(argc, argv);
}
