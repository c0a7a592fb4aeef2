/*
 * Delivers named JSON events to the pages through one Outbox kept in the application's state. Its
 * phase moves one way, from queueing through flushing to ready: until ready, emit stores events,
 * and afterwards it sends them directly. The lock covers only the phase and the queue and is
 * released before the framework is called. The senders below build a payload and pass it to
 * outbox_emit.
 */
#include "events/outbox.hpp"

#include <atomic>

namespace tovalo {

namespace {
std::atomic<uint64_t> id_counter{1};
}

std::string next_id(std::string_view word) {
  // fetch_add returns the old value, so two threads can't get the same number. The counter is
  // shared by all words: "a-1" may be followed by "b-2".
  uint64_t n = id_counter.fetch_add(1, std::memory_order_seq_cst);
  return std::string(word) + "-" + std::to_string(n);
}

void Outbox::emit(const framework::App& app, std::string_view name, Json payload) {
  {
    std::lock_guard lock(mutex_);
    // Flushing counts as not ready, so a new event lines up behind those still being delivered.
    if (phase_ != Phase::ready) {
      queue_.push_back({std::string(name), std::move(payload)});
      return;
    }
  }
  (void)app.emit(name, payload);
}

void Outbox::flush(const framework::App& app) {
  {
    std::lock_guard lock(mutex_);
    // A second call, during or after the first flush, does nothing.
    if (phase_ != Phase::queueing) return;
    phase_ = Phase::flushing;
  }
  // Events sent while the flush delivers are appended and delivered in a later round, so none
  // overtakes an event that was held before it.
  for (;;) {
    std::vector<QueuedEvent> batch;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        // Set under the same lock that found the queue empty; otherwise an event could be queued
        // in between and never be delivered.
        phase_ = Phase::ready;
        return;
      }
      // Takes the whole queue and leaves an empty one for events arriving during delivery.
      batch.swap(queue_);
    }
    for (auto& event : batch) (void)app.emit(event.name, event.payload);
  }
}

bool Outbox::ready() const {
  std::lock_guard lock(mutex_);
  return phase_ == Phase::ready;
}

Json to_json(const NotificationPayload& payload) {
  Json out = Json::object();
  out["id"] = payload.id;
  out["app"] = payload.app;
  out["title"] = payload.title;
  out["body"] = payload.body;
  // A missing icon is sent as null, so the key is present either way.
  out["icon"] = payload.icon ? Json(*payload.icon) : Json(nullptr);
  return out;
}

void outbox_emit(const framework::App& app, std::string_view name, Json payload) {
  // Without an Outbox in the application's state the event is dropped silently.
  if (auto* outbox = app.try_state<Outbox>()) outbox->emit(app, name, std::move(payload));
}

void emit_media(const framework::App& app, Json now_playing_or_null) {
  outbox_emit(app, "nubo:media", std::move(now_playing_or_null));
}

void emit_calendar(const framework::App& app, Json events) {
  outbox_emit(app, "nubo:calendar", std::move(events));
}

void emit_notification(const framework::App& app, const NotificationPayload& payload) {
  outbox_emit(app, "nubo:notification", to_json(payload));
}

void emit_permission(const framework::App& app, Json pending_permission) {
  outbox_emit(app, "nubo:permission", std::move(pending_permission));
}

void emit_permission_cancel(const framework::App& app, const std::string& id) {
  Json payload = Json::object();
  payload["id"] = id;
  outbox_emit(app, "nubo:permission-cancel", std::move(payload));
}

void emit_update(const framework::App& app, const std::string& version, const std::string& mode) {
  Json payload = Json::object();
  payload["version"] = version;
  payload["mode"] = mode;
  outbox_emit(app, "nubo:update", std::move(payload));
}

void emit_signal(const framework::App& app, std::string_view name) {
  outbox_emit(app, name, nullptr);
}

void post_notice(const framework::App& app, const std::string& title, const std::string& body) {
  emit_notification(app, {next_id("tovalo"), "Tovalo", title, body, std::nullopt});
}

}  // namespace tovalo
