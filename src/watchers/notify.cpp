/*
 * Connects the notification watcher to handle_os_notification and turns a failed thread start into
 * an error status.
 */
#include "watchers/notify.hpp"

#include <fmt/format.h>

#include <system_error>

#include "watchers/notifications.hpp"

namespace tovalo {

framework::Status start_notification_watcher(const framework::App& app,
                                             platform::GetNotificationListener listener,
                                             std::shared_ptr<platform::Clock> clock,
                                             notify::PollerOptions options) {
  try {
    // The callback is used after this function returns, so it captures a copy of app rather than
    // the reference.
    notify::start_notification_watcher(
        [app](notify::NotifyEvent event) { handle_os_notification(app, std::move(event)); },
        std::move(listener), std::move(clock), std::move(options));
  } catch (const std::system_error& e) {
    // The standard library throws std::system_error when it can't create a thread; other
    // exceptions pass through to the caller.
    return framework::fail(fmt::format("spawning the notification thread: {}", e.what()));
  }
  return {};
}

}  // namespace tovalo
