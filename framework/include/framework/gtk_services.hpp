#pragma once
// The desktop's services: the tray as an Ayatana AppIndicator (an XEmbed icon where no
// StatusNotifier host runs), global shortcuts as keybinder grabs, start at login as an XDG
// autostart entry.

#include <memory>
#include <string>
#include <vector>

#include "framework/autostart.hpp"
#include "framework/global_shortcut.hpp"
#include "framework/tray.hpp"

namespace framework::gtk {

std::unique_ptr<Tray> make_tray();
std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutHandler handler);
// The entry $XDG_CONFIG_HOME/autostart/<identifier>.desktop names the application and starts
// the running executable with the arguments.
std::unique_ptr<Autostart> make_autostart(std::string app_name, std::vector<std::string> arguments);

}  // namespace framework::gtk
