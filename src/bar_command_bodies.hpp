#pragma once
// Registers the bar window's commands with the dispatcher.

#include "commands.hpp"

namespace tovalo {

void add_bar_commands(CommandBodies& bodies);

}  // namespace tovalo
