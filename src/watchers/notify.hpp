#pragma once
// The notification watcher in the running program: its start from the setup step, with every
// event handed to handle_os_notification, and the desktop's list of apps that may notify.

#include <memory>

#include "framework/app.hpp"
#include "notify/watcher.hpp"
#include "platform/apps.hpp"
#include "platform/notification_listener.hpp"

namespace tovalo {

// The monitor of notifications on the session bus.
platform::GetNotificationListener desktop_notification_listener();

// Starts the watcher thread; each event goes to handle_os_notification with a copy of the app.
// Fails with "spawning the notification thread: …" when the thread can't be made.
framework::Status start_notification_watcher(
    const framework::App& app,
    platform::GetNotificationListener listener = desktop_notification_listener(),
    notify::PollerOptions options = {});

// The apps that may notify, from the desktop entries of the XDG data folders.
std::unique_ptr<platform::NotifyingApps> desktop_notifying_apps();

}  // namespace tovalo
