/*
 * Keeps the newest captures under one lock: adding drops the oldest beyond kKept, and a lookup
 * hands out a copy.
 */
#include "screen/screens.hpp"

namespace tovalo::screen {

void Screens::add_capture(Capture capture) {
  std::lock_guard lock(mutex_);
  captures_.push_back(std::move(capture));
  while (captures_.size() > kKept) captures_.pop_front();
}

std::optional<std::string> Screens::find_capture(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const auto& capture : captures_)
    if (capture.id == id) return capture.full;
  return std::nullopt;
}

}  // namespace tovalo::screen
