#include "watchers/notify.hpp"

#include <fmt/format.h>

#include <system_error>

#include "notify/notifying_apps.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/gio_notifications.hpp"
#include "platform/monotonic_clock.hpp"
#include "watchers/notifications.hpp"

namespace tovalo {

platform::GetNotificationListener desktop_notification_listener() {
  return
      []() -> tl::expected<std::shared_ptr<platform::UserNotificationListener>, platform::OsError> {
        auto listener = platform::GioNotificationListener::current();
        if (!listener) return tl::unexpected(listener.error());
        return *listener;
      };
}

framework::Status start_notification_watcher(const framework::App& app,
                                             platform::GetNotificationListener listener,
                                             notify::PollerOptions options) {
  try {
    notify::start_notification_watcher(
        [app](notify::NotifyEvent event) { handle_os_notification(app, std::move(event)); },
        std::move(listener), std::make_shared<platform::MonotonicClock>(), std::move(options));
  } catch (const std::system_error& e) {
    return framework::fail(fmt::format("spawning the notification thread: {}", e.what()));
  }
  return {};
}

std::unique_ptr<platform::NotifyingApps> desktop_notifying_apps() {
  return std::make_unique<notify::InstalledNotifyingApps>(
      std::make_unique<platform::DesktopEntries>());
}

}  // namespace tovalo
