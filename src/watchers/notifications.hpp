#pragma once
// What happens to each event of the notification watcher: the sending app is recorded, and
// the notification is mirrored into the bar unless mirroring is off or the app is blocked.

#include <string>
#include <vector>

#include "framework/app.hpp"
#include "notify/toast.hpp"

namespace tovalo {

// The watcher's callback, on its own thread, one event at a time. Needs RecentApps and the
// SettingsStore registered; without them nothing is recorded and every toast is mirrored.
void handle_os_notification(const framework::App& app, notify::NotifyEvent event);

// Whether a toast from this app is kept out of the bar: its trimmed name equals a blocked
// entry ignoring ASCII case.
bool is_blocked_app(const std::vector<std::string>& blocked, const std::string& app);

}  // namespace tovalo
