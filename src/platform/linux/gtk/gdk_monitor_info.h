#pragma once
// One GDK monitor in the program's terms: physical pixels (GDK's application pixels times the
// monitor's scale), the work area and the scale.

#include "platform/geometry.h"

#include <gdk/gdk.h>

namespace mt::platform::linux_impl {

MonitorInfo monitor_info(GdkMonitor* monitor);

}  // namespace mt::platform::linux_impl
