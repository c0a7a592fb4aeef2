/*
 * Connects the pages' commands and the tray items to the broker and to the code that edits Claude
 * Code's settings file. The command bodies unpack arguments, call a function of the broker
 * namespace and turn its outcome into a JSON reply, while the tray functions tell the user through
 * a notice. Both ways to install take their credentials from hook_credentials. The settings path
 * is looked up again on each call; without one, installing and removing fail, but the query
 * answers false.
 */
#include "broker/commands.hpp"

#include <unistd.h>

#include <cstdio>

#include "base/report.hpp"
#include "broker/install.hpp"
#include "events/outbox.hpp"

namespace tovalo::broker {

namespace {

// When the data folder can't be found, the path is left empty and the token is still handed over,
// so that failure isn't reported from here.
HookCredentials hook_credentials(const framework::App& app, const Broker& broker) {
  auto dir = app.app_data_dir();
  return {broker.token(), dir ? *dir / kTokenFileName : std::filesystem::path()};
}

}  // namespace

void resolve_permission(Broker& broker, const std::string& id, PermissionDecision decision) {
  if (broker.resolve_request(id, decision)) return;
  base::report_to(STDOUT_FILENO, "no pending Claude request " + id);
}

framework::Result<bool> set_claude_hook(const framework::App& app, const Broker& broker,
                                        bool installed) {
  auto path = claude_settings_path(app);
  if (!path) return framework::fail(kHomeNotFound);
  auto done = installed ? install_hook(*path, hook_credentials(app, broker)) : remove_hook(*path);
  if (!done) return tl::unexpected(done.error());
  // The answer is asked of the file again after the change instead of echoing the argument, so the
  // page shows the state that was reached.
  return hook_installed(*path);
}

bool claude_hook_installed(const framework::App& app) {
  auto path = claude_settings_path(app);
  return path && hook_installed(*path);
}

void tray_install_hook(const framework::App& app) {
  auto path = claude_settings_path(app);
  // Wrapping the failure in HookResult gives both arms one type, so a missing home folder ends in
  // the same notice as a failed install.
  auto done = path ? install_hook(*path, hook_credentials(app, app.state<Broker>()))
                   : HookResult(framework::fail(kHomeNotFound));
  if (done) {
    post_notice(app, "Claude Code hook installed",
                std::string("New Claude Code sessions will ask through Tovalo.") +
                    (done->tightened ? kTightenedNote : ""));
  } else {
    post_notice(app, "Couldn't install hook", done.error());
  }
}

void tray_remove_hook(const framework::App& app) {
  auto path = claude_settings_path(app);
  auto done = path ? remove_hook(*path) : HookResult(framework::fail(kHomeNotFound));
  if (done) {
    post_notice(app, "Claude Code hook removed",
                std::string("Claude Code will ask in the terminal again.") +
                    (done->tightened ? kTightenedNote : ""));
  } else {
    post_notice(app, "Couldn't remove hook", done.error());
  }
}

}  // namespace tovalo::broker

namespace tovalo {

void add_broker_commands(CommandBodies& bodies) {
  using framework::App;
  using framework::Result;
  bodies.add("resolve_permission", {inject<broker::Broker>("broker")},
             [](App& app, const CommandArgs& args) -> Result<Json> {
               broker::resolve_permission(app.state<broker::Broker>(), args.text("id"),
                                          args.decision("decision"));
               return nullptr;
             });
  bodies.add("set_claude_hook", {inject<broker::Broker>("broker")},
             [](App& app, const CommandArgs& args) -> Result<Json> {
               auto installed = broker::set_claude_hook(app, app.state<broker::Broker>(),
                                                        args.boolean("installed"));
               // The error is wrapped anew because this body returns Result<Json>, while
               // set_claude_hook gives a Result<bool>.
               if (!installed) return framework::fail(installed.error());
               return *installed;
             });
  bodies.add("claude_hook_installed", {}, [](App& app, const CommandArgs&) -> Result<Json> {
    return broker::claude_hook_installed(app);
  });
}

}  // namespace tovalo
