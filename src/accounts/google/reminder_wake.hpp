#pragma once
// What ends the calendar reminder loop's wait early: a refresh published, the account signed
// in or out, the settings applied. Between those the loop needs a timer only while an event
// can come due, so at rest it sleeps on this alone.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace tovalo::accounts {

class ReminderWake {
 public:
  // Any thread, any lock held. A wake given while nobody waits ends the next wait at once, so
  // a change made during a pass is never slept through.
  void notify();

  // Until a wake, or at most `limit` when given. One waiter at a time.
  boost::asio::awaitable<void> wait(std::optional<std::chrono::milliseconds> limit);

 private:
  std::mutex mutex_;
  bool woken_ = false;
  // The waiter's timer, made to expire at once; set while a wait is under way. Every call on
  // that timer is made under the mutex, which is what lets another thread cancel it.
  std::function<void()> end_wait_;
};

}  // namespace tovalo::accounts
