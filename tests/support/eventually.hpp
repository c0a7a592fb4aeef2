#pragma once
// Polls until a condition holds, for what another thread or process does in its own time.

#include <chrono>
#include <functional>
#include <thread>

namespace tovalo::testing {

// True as soon as `condition` holds; false when it still doesn't after `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10),
                       std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
  }
  return condition();
}

}  // namespace tovalo::testing
