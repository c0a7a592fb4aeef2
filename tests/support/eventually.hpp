#pragma once
// Polls until a condition holds, for what another thread or process does in its own time.

#include <chrono>
#include <functional>
#include <thread>

namespace tovalo::testing {

// How long a test waits for a state another thread or process brings about: long enough for a
// machine busy with other work. A passing test never waits it out; only a failure does.
inline constexpr std::chrono::seconds kStateWait{60};

// True as soon as `condition` holds; false when it still doesn't after `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = kStateWait,
                       std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
  }
  return condition();
}

}  // namespace tovalo::testing
