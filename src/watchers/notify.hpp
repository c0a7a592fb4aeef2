#pragma once
// The notification watcher in the running program: its start from the setup step, with every
// event handed to handle_os_notification.

#include <memory>

#include "framework/app.hpp"
#include "notify/watcher.hpp"
#include "platform/clock.hpp"
#include "platform/notification_listener.hpp"

namespace tovalo {

// Starts the watcher thread; each event goes to handle_os_notification with a copy of the app.
// Fails with "spawning the notification thread: …" when the thread can't be made.
framework::Status start_notification_watcher(const framework::App& app,
                                             platform::GetNotificationListener listener,
                                             std::shared_ptr<platform::Clock> clock,
                                             notify::PollerOptions options = {});

}  // namespace tovalo
