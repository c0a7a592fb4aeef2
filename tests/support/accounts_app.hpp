#pragma once
// What the accounts tests share: an app with the two pages hidden and allowed to listen, and
// the vault read back through the same protector.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "accounts/commands.hpp"
#include "accounts/opening.hpp"
#include "accounts/start.hpp"
#include "commands/dispatcher.hpp"
#include "events/outbox.hpp"
#include "eventually.hpp"
#include "fake_data_protection.hpp"
#include "framework/app.hpp"
#include "headless_app.hpp"

namespace tovalo::testing {

inline framework::Context accounts_test_context(std::string identifier) {
  framework::Context c;
  c.identity = {"Tovalo", "0.4.1", std::move(identifier)};
  for (const char* label : {"nubo", "settings"}) {
    framework::WindowDefinition w;
    w.label = label;
    w.url = "index.html";
    w.visible = false;
    c.windows.push_back(w);
  }
  for (const char* op : {"listen", "unlisten"})
    c.grants[std::string("core:event:allow-") + op] = {{"nubo", "settings"}, true};
  return c;
}

// The accounts commands as the program serves them, with the vault opened from `file` at setup.
inline void serve_accounts(framework::Builder& b,
                           std::shared_ptr<accounts::AccountsContext> context,
                           std::filesystem::path file,
                           std::shared_ptr<platform::DataProtection> protector) {
  auto bodies = std::make_shared<CommandBodies>();
  add_accounts_commands(*bodies, std::move(context));
  b.manage(bodies);
  b.invoke_handler(invoke_handler);
  b.setup([file = std::move(file), protector = std::move(protector)](framework::App& app) {
    accounts::open_accounts(app, file, protector);
    return framework::Status{};
  });
}

// Until the stored accounts are in: accounts.bin is opened on a thread of its own. Their
// accounts:changed is on its way by then, to the pages listening already.
inline ::testing::AssertionResult accounts_in(HeadlessApp& host) {
  if (eventually([&] { return accounts::accounts_opened(host.app()); }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the stored accounts never came in";
}

// An app serving only the accounts commands, once its stored accounts are in, with both pages
// listening to accounts:changed from then on.
inline ::testing::AssertionResult start_accounts_app(
    std::unique_ptr<HeadlessApp>& host, std::string identifier,
    std::shared_ptr<accounts::AccountsContext> context, std::filesystem::path file,
    std::shared_ptr<platform::DataProtection> protector) {
  host = std::make_unique<HeadlessApp>(accounts_test_context(std::move(identifier)),
                                       [context, file, protector](framework::Builder& b) {
                                         b.manage(std::make_shared<Outbox>());
                                         serve_accounts(b, context, file, protector);
                                       });
  if (!host->built()) return ::testing::AssertionFailure() << host->build_error();
  if (auto in = accounts_in(*host); !in) return in;
  for (const char* page : {"nubo", "settings"}) {
    auto listening = host->listen(page, "accounts:changed");
    if (!listening) return ::testing::AssertionFailure() << listening.error();
  }
  return ::testing::AssertionSuccess();
}

// accounts.bin in the clear, or "<none>" when it is missing or doesn't open.
inline std::string read_vault(const std::filesystem::path& file,
                              platform::FakeDataProtection& protector) {
  std::ifstream in(file, std::ios::binary);
  std::string blob((std::istreambuf_iterator<char>(in)), {});
  return protector.unprotect(blob).value_or("<none>");
}

}  // namespace tovalo::testing
