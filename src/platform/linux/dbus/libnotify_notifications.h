#pragma once
// Desktop notifications through the session's notification service (libnotify). The desktop
// asks no permission of its own: notifications are allowed, and a desktop without the service
// answers with a sentence that says so.

#include "platform/notifications.h"

#include <memory>
#include <string>

namespace mt::platform::linux_impl {

// `application` names the sender to the notification service. Any thread.
std::unique_ptr<Notifications> make_libnotify_notifications(std::string application);

}  // namespace mt::platform::linux_impl
