#include "screen/commands.hpp"

#include "screen/capture_screen.hpp"

namespace tovalo::screen {

void add_screen_commands(CommandBodies& bodies, std::shared_ptr<platform::ScreenCapture> screen) {
  if (!screen) return;  // a desktop without one: the command stays unknown
  bodies.add_task("capture_screen", {}, [screen](framework::App app, CommandArgs) {
    return capture_screen(std::move(app), screen);
  });
}

}  // namespace tovalo::screen
