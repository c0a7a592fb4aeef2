#pragma once
// The accounts' part of start-up: register Google, ChatGpt, the Vault and AccountsOpening, in
// that order, signed out, and return; on the "tovalo-vault" thread, open accounts.bin and make
// sure the ChatGPT record has a host id (saved at once when it is new), then, on the main
// thread, put the stored accounts into the states and tell the pages. The key store may take
// long to answer, or never; nothing of the start waits for it. A vault whose key is out of
// reach (keyring locked) is reopened whenever the key store says it changed.

#include <filesystem>
#include <memory>

#include "framework/app.hpp"
#include "net/random.hpp"
#include "platform/data_protection.hpp"

namespace tovalo::accounts {

void open_accounts(framework::App& app, const std::filesystem::path& file,
                   std::shared_ptr<platform::DataProtection> protector,
                   const http::RandomSource& random = http::system_random_bytes);

// For a locked vault: once its key is at hand, saves this run's changes into accounts.bin and
// brings back the accounts of earlier runs that this run left alone.
void reopen_accounts(const framework::App& app);

}  // namespace tovalo::accounts
