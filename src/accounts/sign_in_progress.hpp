#pragma once
// A browser sign-in while it waits: how the user ends it, and what the pages show of it (the
// one-time start address, safe to show and copy, and why the browser didn't open, if it didn't).
// A member of each account state, guarded by its mutex; the cancel itself is thread-safe.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/browser.hpp"

namespace tovalo::accounts {

inline constexpr char kSignInCancelled[] = "Sign-in cancelled.";

// Ends one sign-in. cancel() may come from any thread, at any time, more than once: before the
// wait began (the wait then never starts), during it (it ends at once) or after it (the attempt
// stores nothing).
class SignInCancel {
 public:
  void cancel();
  bool cancelled() const;
  // What ends the wait; runs at once when the cancel came first. Replaces an earlier one.
  void on_cancel(std::function<void()> stop);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::function<void()> stop_;
};

struct SignInProgress {
  std::shared_ptr<SignInCancel> cancel;  // set while the sign-in runs
  std::optional<std::string> url;        // once the listener is bound
  std::optional<std::string> browser_error;

  // Cancels the running sign-in, if any. Call under the account's lock.
  void cancel_running() const {
    if (cancel) cancel->cancel();
  }
};

// Where a sign-in puts its start address and, when the browser couldn't be started, why.
using ShowWaiting =
    std::function<void(const std::string& url, const std::optional<std::string>& browser_error)>;

// Shows the start address, then hands it to the browser. A browser that can't be started ends
// nothing: its failure is shown beside the address, which the user can open by hand.
void show_start_address(platform::Browser* browser, const std::string& url,
                        const ShowWaiting& show);

}  // namespace tovalo::accounts
