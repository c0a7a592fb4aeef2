#pragma once
// The ChatGPT commands: chatgpt_connect, chatgpt_disconnect, chatgpt_models, chatgpt_ask,
// chatgpt_stop and chatgpt_open_usage.

#include <memory>

#include "accounts/context.hpp"
#include "commands/dispatcher.hpp"

namespace tovalo::accounts::chatgpt {

void add_chatgpt_commands(CommandBodies& bodies, std::shared_ptr<AccountsContext> context);

// Drops the tokens, clears the error and the e-mail; the registration stays for the next
// sign-in.
void chatgpt_disconnect(const framework::App& app);

}  // namespace tovalo::accounts::chatgpt
