#pragma once
// The start-at-login commands (get_autostart, set_autostart) and quit_app, the tray's Quit for
// desktops that show no tray.

#include "commands/dispatcher.hpp"

namespace tovalo {

void add_autostart_commands(CommandBodies& bodies);
void add_quit_command(CommandBodies& bodies);

}  // namespace tovalo
