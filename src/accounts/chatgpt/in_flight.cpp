/*
 * Moves cancel senders in and out of a map keyed by question id. A question is cancelled when its
 * sender is sent, overwritten or destroyed, so whoever holds the result of put, take or take_own
 * decides when that happens.
 */
#include "accounts/chatgpt/in_flight.hpp"

#include <utility>

namespace tovalo::accounts::chatgpt {

CancelSender& CancelSender::operator=(CancelSender&& other) noexcept {
  if (this != &other) {
    send();
    target_ = std::move(other.target_);
  }
  return *this;
}

void CancelSender::send() {
  // Emptying target_ before the call makes a repeated send(), or the destructor's, do nothing.
  if (auto target = std::exchange(target_, nullptr)) target->cancel();
}

std::optional<CancelSender> InFlight::put(std::string id, CancelSender sender) {
  std::optional<CancelSender> displaced;
  auto it = entries_.find(id);
  if (it == entries_.end()) {
    entries_.emplace(std::move(id), std::move(sender));
  } else {
    // The old sender is moved out first: assigning over one that still holds a target would cancel
    // the earlier question right here.
    displaced.emplace(std::move(it->second));
    it->second = std::move(sender);
  }
  return displaced;
}

std::optional<CancelSender> InFlight::take(std::string_view id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  std::optional<CancelSender> taken(std::move(it->second));
  entries_.erase(it);
  return taken;
}

std::optional<CancelSender> InFlight::take_own(std::string_view id, const Cancellable* own) {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.reaches(own)) return std::nullopt;
  return take(id);
}

}  // namespace tovalo::accounts::chatgpt
