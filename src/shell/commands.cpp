#include "shell/commands.hpp"

#include "shell/autostart.hpp"

namespace tovalo {

void add_autostart_commands(CommandBodies& bodies) {
  bodies.add("get_autostart", {},
             [](framework::App& app, const CommandArgs&) -> framework::Result<Json> {
               return get_autostart(app);
             });
  bodies.add("set_autostart", {},
             [](framework::App& app, const CommandArgs& args) -> framework::Result<Json> {
               auto now = set_autostart(app, args.boolean("enabled"));
               if (!now) return framework::fail(now.error());
               return *now;
             });
}

void add_quit_command(CommandBodies& bodies) {
  bodies.add("quit_app", {},
             [](framework::App& app, const CommandArgs&) -> framework::Result<Json> {
               // After the reply has gone, as the tray's Quit: the loop ends and the program exits
               // with 0.
               app.post([app] { app.exit(0); });
               return nullptr;
             });
}

}  // namespace tovalo
