#pragma once
// The accounts' part of start-up: open accounts.bin, make sure the ChatGPT record has a host
// id (saved at once when it is new), and register Google, ChatGpt and the Vault, in that order.

#include <filesystem>
#include <memory>

#include "framework/app.hpp"
#include "net/random.hpp"
#include "platform/data_protection.hpp"

namespace tovalo::accounts {

void open_accounts(framework::App& app, const std::filesystem::path& file,
                   std::shared_ptr<platform::DataProtection> protector,
                   const http::RandomSource& random = http::system_random_bytes);

}  // namespace tovalo::accounts
