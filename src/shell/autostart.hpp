#pragma once
// Start at login on top of the framework's login entry: whether it is on, turning it on or off
// with the tray's check mark kept in step, and renewing it at every start. The entry is the
// only truth; every answer is read back from it.

#include "framework/app.hpp"
#include "framework/tray.hpp"

namespace tovalo {

// The tray's "Start at login" item, registered once the tray icon is built.
struct AutostartMenuItem {
  framework::CheckMenuItemHandle item;
};

// False when the entry is off, and when asking fails.
bool autostart_enabled(const framework::App& app);

// Turns the entry on or off, then sets the tray's mark to the state read back, also after a
// failed change. Returns that state, or the change's error.
framework::Result<bool> apply_autostart(const framework::App& app, bool enabled);

// Writes the entry again for the executable that runs now, when it is on. A failure is written
// to standard error.
void refresh_autostart(const framework::App& app);

// The bodies of the commands get_autostart and set_autostart.
bool get_autostart(const framework::App& app);
framework::Result<bool> set_autostart(const framework::App& app, bool enabled);

}  // namespace tovalo
