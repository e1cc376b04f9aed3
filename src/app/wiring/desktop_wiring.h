#pragma once

#include "app/desktop/desktop_neighbours.h"

namespace mt::app {

// The neighbours of the running program: the stand-ins, with every part that is built wired in
// (the database and its tray queries, the system-wake watch, the screen-lock watch).
DesktopNeighbours program_neighbours();

}  // namespace mt::app
