#pragma once
// Monotonic time and waits of millisecond precision, for loops that tick on their own thread.

#include <chrono>

namespace tovalo::platform {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Returns once `duration` has passed, not earlier, and at most about a millisecond later.
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

}  // namespace tovalo::platform
