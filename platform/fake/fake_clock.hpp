#pragma once
// A clock that moves only when told to, or when someone sleeps on it.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/clock.hpp"

namespace tovalo::platform {

class FakeClock final : public Clock {
 public:
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Sleeping returns at once and moves the time on by the duration; the hook, if set, runs
  // during the sleep, as another thread would.
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::function<void(std::chrono::nanoseconds)> hook;
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
      now_ += duration;
      hook = on_sleep_;
    }
    if (hook) hook(duration);
  }
  void on_sleep(std::function<void(std::chrono::nanoseconds)> hook) {
    std::lock_guard lock(mutex_);
    on_sleep_ = std::move(hook);
  }
  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  TimePoint now_{std::chrono::hours(1)};
  std::vector<std::chrono::nanoseconds> sleeps_;
  std::function<void(std::chrono::nanoseconds)> on_sleep_;
};

}  // namespace tovalo::platform
