#pragma once
// The status of both accounts: the reply of `accounts_status` and the payload of
// `accounts:changed`, which goes straight to every page after each change of an account.

#include <optional>
#include <string>

#include "accounts/states.hpp"
#include "framework/app.hpp"

namespace tovalo::accounts {

inline constexpr char kPlanUsageScope[] = "chatgpt.tokens.use.direct";

struct AccountStatus {
  bool connected = false;
  std::optional<std::string> email;
  bool busy = false;
  std::optional<std::string> error;
  bool plan_usage = false;
  // While a sign-in waits: its one-time start address, and why the browser didn't open.
  std::optional<std::string> sign_in_url;
  std::optional<std::string> browser_error;
};

AccountStatus google_status(Google& google);
AccountStatus chatgpt_status(ChatGpt& chatgpt);

// Google's half under its lock, then ChatGPT's under its own, never both at once. A state not
// registered (yet) reads as signed out.
struct AccountsStatus {
  AccountStatus google;
  AccountStatus chatgpt;
  bool kept = true;      // false while accounts.bin can't be written: sign-ins are lost at exit
  bool loading = false;  // accounts.bin not opened yet: both read as signed out for now
};
AccountsStatus collect_accounts_status(const framework::App& app);

// {"google":{…},"chatgpt":{…}}, keys connected,email,busy,error,planUsage, nulls written, and
// signIn {url, browserError} while a sign-in waits; then "kept":false while sign-ins can't be
// saved, "loading":true while the stored accounts aren't in.
Json accounts_status_json(const AccountsStatus& status);

// Broadcasts `accounts:changed` to all pages. Call with no account lock held.
void emit_accounts_changed(const framework::App& app);

}  // namespace tovalo::accounts
