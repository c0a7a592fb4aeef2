#pragma once
// The system's monotonic clock with absolute-deadline sleeps.

#include "platform/clock.hpp"

namespace tovalo::platform {

class MonotonicClock final : public Clock {
 public:
  TimePoint now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
};

}  // namespace tovalo::platform
