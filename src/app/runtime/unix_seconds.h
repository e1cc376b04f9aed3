#pragma once

#include "platform/clock.h"

namespace mt::app {

// The wall clock as whole Unix seconds; 0 when it reads before 1970.
using platform::unix_seconds;

}  // namespace mt::app
