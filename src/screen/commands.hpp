#pragma once
// The screen capture's command body.

#include <memory>

#include "commands/dispatcher.hpp"
#include "platform/screen_capture.hpp"

namespace tovalo::screen {

// capture_screen, reading the screen through `screen`; nothing without one.
void add_screen_commands(CommandBodies& bodies, std::shared_ptr<platform::ScreenCapture> screen);

}  // namespace tovalo::screen
