#pragma once
// The desktop's notification server over D-Bus (GIO): org.freedesktop.Notifications owned on a
// connection of its own and served on a thread of its own ("tovalo-notifyd"), as freedesktop.org's
// notification protocol describes it. What the notifications say is read by the
// notification listener's monitor, which sees every call to the name whoever holds it; the
// server only answers, numbers and expires them.

#include <memory>
#include <string>

#include "platform/notification_server.hpp"

namespace tovalo::platform {

struct NotificationServerIdentity {
  std::string name;
  std::string vendor;
  std::string version;
};

class GioNotificationServer final : public NotificationServer {
 public:
  // On the session bus, or the bus at `bus_address`.
  explicit GioNotificationServer(NotificationServerIdentity identity, std::string bus_address = {});
  ~GioNotificationServer() override;
  GioNotificationServer(const GioNotificationServer&) = delete;
  GioNotificationServer& operator=(const GioNotificationServer&) = delete;

  tl::expected<void, OsError> start(
      std::function<void(const NotificationService&)> on_change) override;
  void serve(bool wanted) override;
  void set_default_expiry(std::chrono::milliseconds expiry) override;
  void stop() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovalo::platform
