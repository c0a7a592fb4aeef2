#pragma once
// The start-at-login commands: get_autostart and set_autostart.

#include "commands/dispatcher.hpp"

namespace tovalo {

void add_autostart_commands(CommandBodies& bodies);

}  // namespace tovalo
