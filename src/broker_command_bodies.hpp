#pragma once
// Registers the Claude permission broker's commands with the dispatcher.

#include "commands.hpp"

namespace tovalo {

void add_broker_commands(CommandBodies& bodies);

}  // namespace tovalo
