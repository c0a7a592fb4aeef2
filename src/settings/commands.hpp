#pragma once
// The settings module's commands: get_settings, set_settings, recent_notification_apps and
// notifying_apps.

#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "platform/apps.hpp"

namespace tovalo {

// get_settings, set_settings, open_settings and recent_notification_apps.
void add_settings_commands(CommandBodies& bodies);

// notifying_apps over the system's app enumeration; until there is one the command stays
// unknown.
void add_notifying_apps_command(CommandBodies& bodies,
                                std::shared_ptr<platform::NotifyingApps> apps);

// Runs the enumeration on a fresh thread of its own (it may set up per-thread state there)
// and waits for it; any failure is the empty list.
std::vector<std::string> list_notifying_apps_on_thread(platform::NotifyingApps& apps);

}  // namespace tovalo
