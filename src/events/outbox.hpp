#pragma once
// Events to the pages: the Outbox that holds the nubo page's events until it is ready, the
// senders built on it, program notices and the process-wide id counter.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app.hpp"

namespace tovalo {

using Json = framework::Json;

// "word-N" with N from the one process-wide counter, starting at 1.
std::string next_id(std::string_view word);

struct QueuedEvent {
  std::string name;
  Json payload;
};

// Holds the nubo page's events in order until it sends nubo_ready; from then on they go out
// at once. Its lock is always the innermost one.
class Outbox {
 public:
  void emit(const framework::App& app, std::string_view name, Json payload);
  // Marks the outbox ready and delivers what it held, oldest first.
  void flush(const framework::App& app);
  bool ready() const;

 private:
  enum class Phase { queueing, flushing, ready };
  mutable std::mutex mutex_;
  Phase phase_ = Phase::queueing;
  std::vector<QueuedEvent> queue_;
};

struct NotificationPayload {
  std::string id;
  std::string app;
  std::string title;
  std::string body;
  std::optional<std::string> icon;  // a data URL
};
Json to_json(const NotificationPayload& payload);

void outbox_emit(const framework::App& app, std::string_view name, Json payload);
void emit_media(const framework::App& app, Json now_playing_or_null);
void emit_calendar(const framework::App& app, Json events);
void emit_notification(const framework::App& app, const NotificationPayload& payload);
void emit_permission(const framework::App& app, Json pending_permission);
void emit_permission_cancel(const framework::App& app, const std::string& id);
void emit_update(const framework::App& app, const std::string& version, const std::string& mode);
void emit_signal(const framework::App& app, std::string_view name);

// A program notice: a notification card from "Tovalo" with a "tovalo-N" id.
void post_notice(const framework::App& app, const std::string& title, const std::string& body);

}  // namespace tovalo
