/*
 * Guards the single waiting update with a mutex: store fills the slot, announce_waiting reads it
 * in place, and take moves it out, so two callers can't both receive the same package.
 */
#include "updater/pending.hpp"

#include "events/outbox.hpp"

namespace tovalo {

std::optional<std::string> Pending::announce_waiting(const framework::App& app) const {
  std::lock_guard lock(mutex_);
  if (!update_) return std::nullopt;
  emit_update(app, update_->record.version, "restart");
  return update_->record.version;
}

void Pending::store(Update update) {
  std::lock_guard lock(mutex_);
  update_ = std::move(update);
}

std::optional<Pending::Update> Pending::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(update_, std::nullopt);
}

}  // namespace tovalo
