#include "platform/linux/dbus/libnotify_notifications.h"

#include <cstdlib>
#include <mutex>

#include <gio/gio.h>
#include <libnotify/notify.h>

namespace mt::platform::linux_impl {
namespace {

constexpr const char* kNoService =
    "No notification service runs on this desktop, so the notification was not shown.";

class LibnotifyNotifications final : public Notifications {
  public:
    explicit LibnotifyNotifications(std::string application)
        : application_(std::move(application)) {}

    ~LibnotifyNotifications() override {
        if (notify_is_initted()) notify_uninit();
    }

    NotificationPermission permission() const override { return NotificationPermission::Granted; }
    NotificationPermission request_permission() override { return NotificationPermission::Granted; }

    std::expected<void, std::string> notify(const Notification& notification) override {
        // libnotify would start a bus of its own where there is none.
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (bus == nullptr || *bus == '\0') return std::unexpected(std::string(kNoService));
        std::lock_guard lock(mutex_);
        if (!notify_is_initted() && !notify_init(application_.c_str())) {
            return std::unexpected(std::string(kNoService));
        }
        NotifyNotification* shown = notify_notification_new(notification.title.c_str(),
                                                             notification.body.c_str(), nullptr);
        GError* error = nullptr;
        const gboolean sent = notify_notification_show(shown, &error);
        g_object_unref(shown);
        if (sent) return {};
        std::string answer = kNoService;
        if (error != nullptr && !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) &&
            !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
            answer = std::string("The notification could not be shown: ") + error->message;
        }
        g_clear_error(&error);
        return std::unexpected(answer);
    }

  private:
    std::string application_;
    std::mutex mutex_;  // libnotify keeps process-wide state
};

}  // namespace

std::unique_ptr<Notifications> make_libnotify_notifications(std::string application) {
    return std::make_unique<LibnotifyNotifications>(std::move(application));
}

}  // namespace mt::platform::linux_impl
