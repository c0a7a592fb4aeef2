#include "platform/linux/monotonic_clock.hpp"

#include <cerrno>
#include <ctime>

namespace tovalo::platform {

// steady_clock is CLOCK_MONOTONIC with libstdc++ on Linux, so deadlines computed here match
// the time points handed out by now().
static_assert(std::chrono::steady_clock::is_steady);

Clock::TimePoint MonotonicClock::now() { return std::chrono::steady_clock::now(); }

void MonotonicClock::sleep_for(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto total = std::chrono::nanoseconds(deadline.tv_nsec) + duration;
  deadline.tv_sec +=
      static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(total).count());
  deadline.tv_nsec = static_cast<long>((total % std::chrono::seconds(1)).count());
  // An absolute deadline keeps a signal's early wake-up from shortening or stretching the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace tovalo::platform
