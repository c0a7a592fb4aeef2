#pragma once
// The desktop's services: the tray as an Ayatana AppIndicator (an XEmbed icon where no
// StatusNotifier host runs), global shortcuts as keybinder grabs (X11) or through the desktop
// portal (Wayland), start at login as an XDG autostart entry.

#include <memory>
#include <string>
#include <vector>

#include "framework/autostart.hpp"
#include "framework/global_shortcut.hpp"
#include "framework/tray.hpp"

namespace framework::gtk {

std::unique_ptr<Tray> make_tray();
std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutHandler handler);
// Wayland sessions: the desktop portal's GlobalShortcuts interface on the session bus (or the
// bus at `bus_address`), which needs no display of its own; where no portal offers it, the
// service's delivery is by hand-over.
std::unique_ptr<GlobalShortcuts> make_portal_shortcuts(ShortcutHandler handler,
                                                       std::string bus_address = {});
// The entry $XDG_CONFIG_HOME/autostart/<identifier>.desktop names the application and starts
// the running executable with the arguments.
std::unique_ptr<Autostart> make_autostart(std::string app_name, std::vector<std::string> arguments);

}  // namespace framework::gtk
