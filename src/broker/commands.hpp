#pragma once
// The bodies of the pages' Claude Code commands. They run on the thread that delivers the
// command; the dispatcher decodes the arguments and sends the replies.

#include <string>

#include "broker/broker.hpp"
#include "broker/decision.hpp"
#include "commands/dispatcher.hpp"
#include "framework/app.hpp"
#include "framework/result.hpp"

namespace tovalo::broker {

// Hands the user's answer to the waiting request. For an id that is no longer pending it
// writes "tovalo: no pending Claude request <id>" to standard output; the reply is null
// either way.
void resolve_permission(Broker& broker, const std::string& id, PermissionDecision decision);

// Installs (true) or removes (false) the hook; replies whether the file now holds it, or the
// error text ("Home directory not found." without a home folder).
framework::Result<bool> set_claude_hook(const framework::App& app, const Broker& broker,
                                        bool installed);

bool claude_hook_installed(const framework::App& app);

// The tray items "hook-install" and "hook-remove": do it, then say how it went in a notice.
void tray_install_hook(const framework::App& app);
void tray_remove_hook(const framework::App& app);

}  // namespace tovalo::broker

namespace tovalo {

// Registers the Claude permission broker's commands with the dispatcher.
void add_broker_commands(CommandBodies& bodies);

}  // namespace tovalo
