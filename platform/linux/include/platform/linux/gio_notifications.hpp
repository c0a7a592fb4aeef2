#pragma once
// The notification listener over D-Bus: a monitor on the session bus that sees every Notify
// call to org.freedesktop.Notifications (GIO), and keeps the newest of them as toasts. Access
// is the bus's permission to monitor. App names, texts and logos come from the call and the
// sender's desktop entry.

#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "platform/notification_listener.hpp"

namespace tovalo::platform {

class GioNotificationListener final : public UserNotificationListener {
 public:
  // A private connection to the session bus (or the bus at `bus_address`); it monitors only
  // once access is requested.
  static tl::expected<std::shared_ptr<GioNotificationListener>, OsError> current(
      const std::string& bus_address = {});
  ~GioNotificationListener() override;

  // Unspecified until access is requested, then what the bus answered.
  tl::expected<NotificationAccessStatus, OsError> access_status() override;
  // Asks the bus to become a monitor: Allowed, or Denied when the bus refuses.
  tl::expected<NotificationAccessStatus, OsError> request_access() override;
  // The kept toasts, oldest first. Ids are numbered by the listener from 1.
  tl::expected<std::vector<std::shared_ptr<UserNotification>>, OsError> toasts() override;
  tl::expected<std::shared_ptr<UserNotification>, OsError> toast(uint32_t id) override;
  // Woken by the monitor as each call is kept.
  bool wait_for_toast(std::optional<uint32_t> from, std::chrono::milliseconds at_most) override;

  struct Impl;
  explicit GioNotificationListener(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovalo::platform
