#pragma once
// The desktop's notification service itself: holding its name on the session bus and answering
// senders, for a user who wants notifications only in the bar, or where nothing else shows them.

#include <chrono>
#include <functional>
#include <string>
#include <tl/expected.hpp>

#include "platform/os_error.hpp"

namespace tovalo::platform {

// Who serves the desktop's notifications.
struct NotificationService {
  enum class Holder { nobody, us, other };
  Holder holder = Holder::nobody;
  std::string other_name;         // the other server's own name for itself; may be empty
  bool starts_on_demand = false;  // the bus starts a server of its own for the first notification
  bool operator==(const NotificationService&) const = default;
};

class NotificationServer {
 public:
  virtual ~NotificationServer() = default;

  // Connects and follows who holds the name; `on_change` is called once with what holds now and
  // after every change, on the server's own thread.
  virtual tl::expected<void, OsError> start(
      std::function<void(const NotificationService&)> on_change) = 0;
  // Asks for the name, waiting in line while another server holds it, or gives it back.
  virtual void serve(bool wanted) = 0;
  // How long a notification that leaves it to the server stays before it expires.
  virtual void set_default_expiry(std::chrono::milliseconds expiry) = 0;
  // Gives the name back and lets go of the bus; nothing is called after it.
  virtual void stop() = 0;
};

}  // namespace tovalo::platform
