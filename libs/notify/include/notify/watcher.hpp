#pragma once
// The notification watcher: a thread of its own ("tovalo-notify") that polls the listener and
// hands every new toast, once, to the callback.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "media/error_text.hpp"
#include "notify/toast.hpp"
#include "platform/clock.hpp"
#include "platform/notification_listener.hpp"

namespace tovalo::notify {

struct PollerOptions {
  std::chrono::milliseconds pause{600};              // after each cycle of work
  std::chrono::milliseconds full_read_every{15000};  // at the latest, once an id is known
  // After the pause, the longest wait for a new toast, with a listener that tells of them.
  std::chrono::milliseconds longest_wait{30000};
  media::DiagnosticSink diagnostic = media::write_to_stderr;
};

// The text of Unavailable when access isn't granted, or none when it is; the access is
// requested when the status doesn't already allow it.
std::optional<std::string> check_listener_access(platform::UserNotificationListener& listener);

// The polling state: each cycle is one probe of the next ids, or one full read of the list.
class NotificationPoller {
 public:
  NotificationPoller(std::shared_ptr<platform::UserNotificationListener> listener,
                     NotifyCallback& callback, PollerOptions options);

  void cycle(platform::Clock::TimePoint now);

  std::optional<uint32_t> next_id() const { return next_id_; }
  bool first_read_pending() const { return first_read_pending_; }

 private:
  void probe();
  void full_read(platform::Clock::TimePoint now);
  void deliver(platform::UserNotification& notification);

  std::shared_ptr<platform::UserNotificationListener> listener_;
  NotifyCallback& callback_;
  PollerOptions options_;
  std::optional<uint32_t> next_id_;
  bool first_read_pending_ = true;
  std::optional<platform::Clock::TimePoint> last_full_read_;
};

// The thread's body: access, then cycles with a pause after each, until the process ends. With a
// listener that tells of new toasts, the pause goes on until one comes or the longest wait ends.
void notification_watch_loop(NotifyCallback callback,
                             platform::GetNotificationListener get_listener,
                             std::shared_ptr<platform::Clock> clock, PollerOptions options);

// Starts the detached thread and returns at once. Throws std::system_error when the thread
// can't be created.
void start_notification_watcher(NotifyCallback callback,
                                platform::GetNotificationListener get_listener,
                                std::shared_ptr<platform::Clock> clock, PollerOptions options = {});

}  // namespace tovalo::notify
