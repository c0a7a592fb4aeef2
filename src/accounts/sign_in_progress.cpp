/*
 * A cancel and the hook that ends the wait can arrive in either order: the mutex settles which
 * came first, and the later side runs the hook, outside the lock.
 */
#include "accounts/sign_in_progress.hpp"

#include <utility>

#include "base/report.hpp"

namespace tovalo::accounts {

void SignInCancel::cancel() {
  std::function<void()> stop;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    stop = std::move(stop_);
  }
  // Runs after the lock is released, so the hook may itself ask cancelled() without deadlock; a
  // repeated cancel returned above, so it runs once.
  if (stop) stop();
}

bool SignInCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void SignInCancel::on_cancel(std::function<void()> stop) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
      stop_ = std::move(stop);
      return;
    }
  }
  stop();
}

void show_start_address(platform::Browser* browser, const std::string& url,
                        const ShowWaiting& show) {
  show(url, std::nullopt);
  auto opened = browser ? browser->open_in_browser(url)
                        : tl::expected<void, std::string>(tl::unexpect,
                                                          std::string(platform::kBrowserFailure));
  if (opened) return;
  base::report("can't open the browser for the sign-in", opened.error());
  show(url, opened.error());
}

}  // namespace tovalo::accounts
