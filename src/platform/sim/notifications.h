/*
 * Holds the permission and the notifications a test has caused, in memory only. One mutex guards
 * both, so notify decides and records under the same permission. Readers get a copy of the list
 * and can go through it without the lock.
 */
#pragma once
// Notifications kept in a list.

#include "platform/notifications.h"

#include <mutex>
#include <optional>
#include <vector>

namespace mt::platform::sim {

class SimNotifications final : public Notifications {
  public:
    NotificationPermission permission() const override {
        std::lock_guard lock(mutex_);
        return permission_;
    }
    NotificationPermission request_permission() override {
        std::lock_guard lock(mutex_);
        // Only Prompt turns into Granted, as if the user agreed at once. Denied stays Denied until
        // set_permission changes it.
        if (permission_ == NotificationPermission::Prompt) {
            permission_ = NotificationPermission::Granted;
        }
        return permission_;
    }
    std::expected<void, std::string> notify(const Notification& notification) override {
        std::lock_guard lock(mutex_);
        // Only Denied refuses. Under Prompt a notification is still recorded, without permission
        // being asked for first.
        if (permission_ == NotificationPermission::Denied) {
            return std::unexpected(std::string("Notifications are switched off."));
        }
        sent_.push_back(notification);
        return {};
    }

    void set_permission(NotificationPermission permission) {
        std::lock_guard lock(mutex_);
        permission_ = permission;
    }
    std::vector<Notification> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    mutable std::mutex mutex_;
    NotificationPermission permission_ = NotificationPermission::Granted;
    std::vector<Notification> sent_;
};

}  // namespace mt::platform::sim
