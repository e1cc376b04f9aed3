#pragma once

#include "app/runtime/app_handle.h"
#include "base/guarded.h"
#include "platform/single_instance.h"

namespace mt::app {

// Runs in the first copy when another start was stopped: a start from the launch-at-login entry
// is ignored; any other brings the main window to the front (on the event-loop thread). Without a
// desktop the answer is the main window's address line (`address_line`, empty until the page
// host runs), which the second start prints, so that starting again recovers a lost address.
std::string on_second_instance(AppHandle& app, const platform::SecondInstance& second,
                               const base::Guarded<std::string>& address_line);

}  // namespace mt::app
