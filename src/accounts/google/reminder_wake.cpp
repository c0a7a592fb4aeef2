#include "accounts/google/reminder_wake.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

namespace tovalo::accounts {

namespace net = boost::asio;

namespace {
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);
}  // namespace

void ReminderWake::notify() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  if (end_wait_) end_wait_();
}

net::awaitable<void> ReminderWake::wait(std::optional<std::chrono::milliseconds> limit) {
  auto timer = std::make_shared<net::steady_timer>(co_await net::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    if (woken_) {
      woken_ = false;
      co_return;
    }
    if (limit)
      timer->expires_after(*limit);
    else
      timer->expires_at(net::steady_timer::time_point::max());
    // Setting the expiry also cancels a wait already started; one started later ends at once.
    end_wait_ = [timer] { timer->expires_at(net::steady_timer::time_point::min()); };
  }
  // Started under the mutex, so it never races a wake's change of the expiry. Named, not a
  // temporary: GCC 12 destroys a temporary with captures inside a co_await expression twice.
  auto start = [this, timer = timer.get()](auto handler) {
    std::lock_guard lock(mutex_);
    timer->async_wait(std::move(handler));
  };
  co_await net::async_initiate<decltype(use_tuple), void(boost::system::error_code)>(start,
                                                                                     use_tuple);
  std::lock_guard lock(mutex_);
  end_wait_ = nullptr;
  // The pass that follows reads everything a wake could have announced until now.
  woken_ = false;
}

}  // namespace tovalo::accounts
