/*
 * Runs the notification watcher on a detached thread: it gets the listener, checks access once,
 * then repeats a poller cycle, a pause and a wait for the next toast. The poller either probes the
 * next few ids or reads the full list, and both move forward the next expected id, which marks
 * where new toasts begin. The first successful full read delivers no toasts and only reports the
 * apps that already have some.
 */
#include "notify/watcher.hpp"

#include <pthread.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "base/report.hpp"
#include "notify/toast_reading.hpp"

namespace tovalo::notify {

namespace {

// Ids tried by one probe, so a gap of up to three unused ids doesn't hide the toast after it.
constexpr uint32_t kProbeWidth = 4;

std::string access_text(std::string_view word) {
  return "notification access is " + std::string(word) +
         " (Settings \u203A Privacy & security \u203A Notifications)";
}

}  // namespace

std::optional<std::string> check_listener_access(platform::UserNotificationListener& listener) {
  using platform::NotificationAccessStatus;
  auto status = listener.access_status();
  if (!status) return media::media_error_text(status.error());
  if (*status == NotificationAccessStatus::Allowed) return std::nullopt;
  // From here the answer to the request decides, not the status read before it.
  auto requested = listener.request_access();
  if (!requested) return media::media_error_text(requested.error());
  if (*requested == NotificationAccessStatus::Allowed) return std::nullopt;
  return access_text(*requested == NotificationAccessStatus::Denied ? "denied" : "not granted");
}

NotificationPoller::NotificationPoller(std::shared_ptr<platform::UserNotificationListener> listener,
                                       NotifyCallback& callback, PollerOptions options)
    : listener_(std::move(listener)), callback_(callback), options_(std::move(options)) {}

void NotificationPoller::cycle(platform::Clock::TimePoint now) {
  // With the default of 15 s, a full read at 0 s allows probes until just before 15 s, and the
  // cycle at 15 s reads in full again. While no id is known, each cycle is a full read.
  bool probing = last_full_read_ && next_id_ && now - *last_full_read_ < options_.full_read_every;
  if (probing)
    probe();
  else
    full_read(now);
}

void NotificationPoller::deliver(platform::UserNotification& notification) {
  // One toast that can't be handled is passed over: read again, it would hold up every later one.
  try {
    deliver_toast(notification, [&](Toast toast) { callback_(std::move(toast)); });
  } catch (...) {
    options_.diagnostic("tovalo-notify: toast failed: " +
                        base::exception_text(std::current_exception()));
  }
}

void NotificationPoller::probe() {
  // Counted in 64 bits so that adding the width can't wrap. The end is exclusive and capped at the
  // largest 32-bit value, so that id is never probed and the + 1 below can't overflow.
  uint64_t first = *next_id_;
  uint64_t end = std::min<uint64_t>(first + kProbeWidth, std::numeric_limits<uint32_t>::max());
  std::optional<uint32_t> highest;
  for (uint64_t id = first; id < end; ++id) {
    auto found = listener_->toast(static_cast<uint32_t>(id));
    if (!found || !*found) continue;
    deliver(**found);
    highest = static_cast<uint32_t>(id);
  }
  // Moves past the highest id found, not just to the first gap: from 10, with 10 and 12 found, the
  // next probe starts at 13. With none found the id stays.
  if (highest) next_id_ = *highest + 1;
}

void NotificationPoller::full_read(platform::Clock::TimePoint now) {
  // Set before the read, so a failed one counts too: once an id is known, probes go on until the
  // next full read is due.
  last_full_read_ = now;
  auto listed = read_all_toasts(*listener_);
  if (!listed) {
    options_.diagnostic("tovalo-notify: full read failed: " + listed.error());
    return;
  }
  auto& toasts = *listed;
  // Ascending ids give delivery in id order and put the highest id at the back, where it is read
  // below.
  std::stable_sort(toasts.begin(), toasts.end(),
                   [](const ListedToast& a, const ListedToast& b) { return a.first < b.first; });
  if (!first_read_pending_) {
    // Ids below the next expected one were handled earlier. Without a next id, because the reads
    // so far found no toasts, all of them are new.
    for (auto& [id, notification] : toasts)
      if (!next_id_ || id >= *next_id_) deliver(*notification);
  }
  if (!toasts.empty()) {
    // The highest id is below 2^32 - 1 in practice; at the very top the next id stays there.
    uint32_t highest = toasts.back().first;
    uint32_t after = highest == std::numeric_limits<uint32_t>::max() ? highest : highest + 1;
    // Never goes back when the newest toasts have left the list: at 13, with 8 now the highest, it
    // stays 13.
    next_id_ = next_id_ ? std::max(*next_id_, after) : after;
  }
  if (first_read_pending_) {
    std::vector<std::string> names;
    for (auto& [id, notification] : toasts)
      if (auto name = toast_app_name(*notification)) names.push_back(std::move(*name));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Cleared before the callback, so that one that throws doesn't turn the next full read into a
    // first read again.
    first_read_pending_ = false;
    callback_(ExistingApps{std::move(names)});
  }
}

void notification_watch_loop(NotifyCallback callback,
                             platform::GetNotificationListener get_listener,
                             std::shared_ptr<platform::Clock> clock, PollerOptions options) {
  // Linux takes at most 15 characters for a thread name; this one has 13.
  pthread_setname_np(pthread_self(), "tovalo-notify");
  // Nothing that throws on this thread may end the process.
  auto fault = [] { return base::exception_text(std::current_exception()); };
  tl::expected<std::shared_ptr<platform::UserNotificationListener>, platform::OsError> listener;
  try {
    listener = get_listener();
    if (!listener || !*listener) {
      // A call that succeeds with a null listener carries no error, so a default one supplies the
      // text.
      callback(
          Unavailable{media::media_error_text(listener ? platform::OsError{} : listener.error())});
      return;
    }
    if (auto refused = check_listener_access(**listener)) {
      callback(Unavailable{std::move(*refused)});
      return;
    }
  } catch (...) {
    options.diagnostic("tovalo-notify: unavailable: " + fault());
    return;
  }
  // These are copied out first because the options are moved into the poller, and the loop still
  // needs them.
  auto pause = options.pause;
  auto longest_wait = options.longest_wait;
  auto diagnostic = options.diagnostic;
  NotificationPoller poller(*listener, callback, std::move(options));
  std::string last_failure;
  for (;;) {
    // A fault of one cycle is reported once while it repeats; the thread goes on.
    try {
      poller.cycle(clock->now());
      // A good cycle forgets the failure, so the same fault is reported again if it returns later.
      last_failure.clear();
    } catch (...) {
      std::string failure = fault();
      if (last_failure != failure) diagnostic("tovalo-notify: watcher failed: " + failure);
      last_failure = std::move(failure);
    }
    clock->sleep_for(pause);
    // Until the first read succeeds there is nothing to wait for: it is tried after the pause.
    if (!poller.first_read_pending()) (*listener)->wait_for_toast(poller.next_id(), longest_wait);
  }
}

void start_notification_watcher(NotifyCallback callback,
                                platform::GetNotificationListener get_listener,
                                std::shared_ptr<platform::Clock> clock, PollerOptions options) {
  // Everything the thread uses is moved into it, since it runs on after this call returns.
  std::thread(notification_watch_loop, std::move(callback), std::move(get_listener),
              std::move(clock), std::move(options))
      .detach();
}

}  // namespace tovalo::notify
