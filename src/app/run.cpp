/*
 * Logs one start-up line and returns 0, ignoring its arguments.
 */
#include "app/run.h"

#include "app/logging.h"

namespace mt::app {

int run(int, char**) {
    log::info("marrowtindle_lib", "Marrowtindle starting");
    return 0;
}

}  // namespace mt::app
