/*
 * Registers the page's commands for answering a permission request and for setting and querying
 * the Claude hook. The bodies stay thin: arguments arrive already decoded, the work is done by
 * functions in the broker namespace, and an error from them becomes the command's failure.
 */
#include "broker_command_bodies.hpp"

#include "broker/commands.hpp"

namespace tovalo {

void add_broker_commands(CommandBodies& bodies) {
  using framework::App;
  using framework::Result;
  bodies.add("resolve_permission", {inject<broker::Broker>("broker")},
             [](App& app, const CommandArgs& args) -> Result<Json> {
               // The dispatcher has checked the word; this only names it.
               auto decision = broker::read_permission_decision(Json(args.word("decision")));
               if (!decision) return framework::fail(decision.error());
               broker::resolve_permission(app.state<broker::Broker>(), args.text("id"), *decision);
               return nullptr;
             });
  bodies.add("set_claude_hook", {inject<broker::Broker>("broker")},
             [](App& app, const CommandArgs& args) -> Result<Json> {
               auto installed =
                   broker::set_claude_hook(app, app.state<broker::Broker>(), args.boolean("installed"));
               if (!installed) return framework::fail(installed.error());
               // The page gets the value set_claude_hook returned, not the flag it sent.
               return *installed;
             });
  bodies.add("claude_hook_installed", {},
             [](App& app, const CommandArgs&) -> Result<Json> { return broker::claude_hook_installed(app); });
}

}  // namespace tovalo
