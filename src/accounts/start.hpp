#pragma once
// The accounts' part of start-up: open accounts.bin, make sure the ChatGPT record has a host
// id (saved at once when it is new), and register Google, ChatGpt and the Vault, in that order.
// A vault whose key is out of reach (keyring locked) is reopened whenever the key store says it
// changed.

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
