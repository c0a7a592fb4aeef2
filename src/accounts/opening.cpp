#include "accounts/opening.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tovalo::accounts {

namespace asio = boost::asio;

bool accounts_opened(const framework::App& app) {
  auto* opening = app.try_state<AccountsOpening>();
  return !opening || opening->done();
}

asio::awaitable<bool> wait_for_accounts(framework::App app, std::chrono::milliseconds bound) {
  // Looked at every few milliseconds: only commands sent in the first seconds of a run with a
  // slow key store ever wait here, and a wake-up can't be missed.
  constexpr auto kStep = std::chrono::milliseconds(20);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!accounts_opened(app)) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return false;
    timer.expires_at(std::min(deadline, now + kStep));
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
      co_return accounts_opened(app);
  }
  co_return true;
}

asio::awaitable<framework::Result<framework::Json>> after_accounts_opened(
    framework::App app, std::chrono::milliseconds bound,
    asio::awaitable<framework::Result<framework::Json>> body) {
  // Each awaited alone, into a named value: GCC 12 miscompiles both inside a larger expression.
  bool in = co_await wait_for_accounts(app, bound);
  if (!in) co_return framework::fail(kAccountsOpening);
  framework::Result<framework::Json> result = co_await std::move(body);
  co_return result;
}

}  // namespace tovalo::accounts
