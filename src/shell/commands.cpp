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

}  // namespace tovalo
