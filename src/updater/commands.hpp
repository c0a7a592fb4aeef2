#pragma once
// The update commands: check_for_updates and install_update.

#include "commands/dispatcher.hpp"

namespace tovalo {

void add_update_commands(CommandBodies& bodies);

}  // namespace tovalo
