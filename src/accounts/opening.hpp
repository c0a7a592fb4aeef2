#pragma once
// Whether the stored accounts have reached the account states. accounts.bin is opened off the
// start path, since its key may come from a slow key store (any process of the user can own
// the Secret Service's name): until then both accounts read as signed out, `accounts_status`
// says `"loading":true`, and the commands that need an account wait for them.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>

#include "framework/app.hpp"

namespace tovalo::accounts {

inline constexpr char kAccountsOpening[] =
    "Your saved accounts are still being opened: the keyring hasn't answered yet. Try again in a "
    "moment.";

class AccountsOpening {
 public:
  bool done() const { return done_.load(std::memory_order_acquire); }
  void finish() { done_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> done_{false};
};

// True once the stored accounts are in, and wherever the states were made without opening a
// file (no `AccountsOpening`).
bool accounts_opened(const framework::App& app);

// Waits at most `bound` for the stored accounts; false when they still aren't in.
boost::asio::awaitable<bool> wait_for_accounts(framework::App app, std::chrono::milliseconds bound);

// A command's `body`, run once the stored accounts are in; refused with kAccountsOpening when
// they still aren't after `bound`. Awaitables start only when awaited: `body` waits too.
boost::asio::awaitable<framework::Result<framework::Json>> after_accounts_opened(
    framework::App app, std::chrono::milliseconds bound,
    boost::asio::awaitable<framework::Result<framework::Json>> body);

}  // namespace tovalo::accounts
