#pragma once
// The tray icon and its menu: Settings, start at login, updates, the Claude Code hook, the two
// demos and quit. Outcomes the user should see come back as program notices in the bar.

#include <string>
#include <vector>

#include "events/outbox.hpp"
#include "framework/app.hpp"
#include "framework/tray.hpp"

namespace tovalo {

inline constexpr char kTrayId[] = "main";
inline constexpr char kTrayTooltip[] = "Tovalo";

// The menu, top to bottom; the check item carries the given mark.
std::vector<framework::MenuEntry> tray_menu(bool autostart_on);

// Builds the icon once and registers its "Start at login" item; the framework's error ends
// start-up.
framework::Status build_tray(framework::App& app);

// Main thread, one click at a time; ids it doesn't know are ignored.
void on_tray_menu(framework::App& app, const framework::MenuEvent& event);

// The demo items' payloads. The permission request is not known to the broker, so an answer to
// it reaches no Claude Code process.
Json demo_permission(std::string id);
NotificationPayload demo_notification(std::string id);

}  // namespace tovalo
