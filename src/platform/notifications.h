/*
 * Interface through which a caller checks or requests permission and posts a title with a body.
 */
#pragma once
// Desktop notifications.

#include <expected>
#include <string>

namespace mt::platform {

struct Notification {
    std::string title;
    std::string body;
};

enum class NotificationPermission { Granted, Denied, Prompt };

class Notifications {
  public:
    virtual ~Notifications() = default;
    virtual NotificationPermission permission() const = 0;
    virtual NotificationPermission request_permission() = 0;
    // Success carries no value; a failure comes back as text.
    virtual std::expected<void, std::string> notify(const Notification& notification) = 0;
};

}  // namespace mt::platform
