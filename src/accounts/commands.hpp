#pragma once
// The accounts' commands, registered with the dispatcher: accounts_status, google_connect,
// google_disconnect, calendar_events and calendar_refresh, and the ChatGPT ones that are built.

#include <memory>

#include "accounts/context.hpp"
#include "commands/dispatcher.hpp"

namespace tovalo {

void add_accounts_commands(CommandBodies& bodies,
                           std::shared_ptr<accounts::AccountsContext> context);

}  // namespace tovalo
