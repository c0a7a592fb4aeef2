/*
 * Runs the media watcher on a detached thread and offers the calls that other threads use to talk
 * to it. start_media_watcher builds the command channel and the shared state, then hands the
 * receiving end to media_watch_loop, which gets the session manager, subscribes to its events and
 * repeats rounds of waiting, running commands and refreshing. The outside calls queue a command or
 * copy the shared state under its mutex, so they don't wait for a player to answer.
 */
#include "media/watcher.hpp"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "base/report.hpp"

namespace tovalo::media {

Media start_media_watcher(MediaChangeCallback on_change,
                          platform::RequestMediaSessionManager request_manager,
                          WatcherOptions options) {
  auto [sender, receiver] = CommandChannel::make();
  auto shared = std::make_shared<MediaShared>();
  // The wake function needs its own copy of the sender, because the original is moved into the
  // returned Media.
  auto wake =
      std::make_shared<const std::function<void()>>([sender = sender] { sender.send(Refresh{}); });
  std::thread thread(media_watch_loop, std::move(receiver), std::move(on_change), wake, shared,
                     std::move(request_manager), std::move(options));
  thread.detach();
  return Media{std::move(sender), std::move(shared)};
}

void media_watch_loop(CommandReceiver receiver, MediaChangeCallback on_change,
                      std::shared_ptr<const std::function<void()>> wake,
                      std::shared_ptr<MediaShared> shared,
                      platform::RequestMediaSessionManager request_manager,
                      WatcherOptions options) {
  // Linux allows 15 characters for a thread name.
  pthread_setname_np(pthread_self(), "tovalo-media");
  auto unavailable = [&](const platform::OsError& error) {
    options.diagnostic("tovalo-media: unavailable: " + media_error_text(error));
  };
  // Nothing that throws on this thread may end the process.
  auto fault = [] { return base::exception_text(std::current_exception()); };
  tl::expected<std::shared_ptr<platform::MediaSessionManager>, platform::OsError> manager;
  // A failure during setup is reported once and ends the thread. The receiver goes with it, so
  // later sends return false.
  try {
    manager = request_manager();
    if (!manager) return unavailable(manager.error());
    if (!*manager) return unavailable({});
    auto handler = [wake] { (*wake)(); };
    if (auto r = (*manager)->on_sessions_changed(handler); !r) return unavailable(r.error());
    if (auto r = (*manager)->on_current_session_changed(handler); !r) return unavailable(r.error());
  } catch (...) {
    return options.diagnostic("tovalo-media: unavailable: " + fault());
  }

  // A manager that doesn't report every change has to be polled, so its wait is bounded by
  // max_wait instead.
  const auto wait = (*manager)->reports_every_change() ? options.safety_wait : options.max_wait;
  SessionWatch watch(*manager, shared, std::move(on_change), wake, options.diagnostic);
  std::string last_failure;
  std::chrono::milliseconds retry{0};
  for (;;) {
    // After failed reads the wait starts at first_retry and doubles up to retry_cap: 1 s with a
    // cap of 5 s gives 1, 2, 4, 5, 5. It never exceeds the normal wait.
    auto deadline =
        std::chrono::steady_clock::now() + (retry.count() > 0 ? std::min(retry, wait) : wait);
    auto commands = receiver.receive_until(deadline);
    if (!commands) return;
    // A fault of one round is reported once while it repeats; the thread goes on.
    try {
      // Commands that arrived together run in order and share one refresh, so a burst of change
      // events costs a single round.
      for (const auto& command : *commands) watch.handle(command);
      if (watch.refresh())
        retry = std::chrono::milliseconds(0);
      else
        retry = retry.count() > 0 ? std::min(retry * 2, options.retry_cap) : options.first_retry;
      last_failure.clear();
    } catch (...) {
      std::string failure = fault();
      if (last_failure != failure) options.diagnostic("tovalo-media: watcher failed: " + failure);
      last_failure = std::move(failure);
    }
  }
}

void set_ignored_players(const Media& media, const std::vector<std::string>& ids) {
  std::set<std::string> ignored(ids.begin(), ids.end());
  {
    std::lock_guard lock(media.shared->mutex);
    media.shared->ignored = std::move(ignored);
  }
  // The new set is stored before the command is sent, so the refresh it causes already sees it.
  media.sender.send(Refresh{});
}

// The action is only queued; a failure in the player goes to the diagnostic sink, not to the
// caller.
void send_media_action(const Media& media, MediaAction action) { media.sender.send(action); }

std::optional<MediaSnapshot> now_playing_snapshot(const Media& media) {
  std::lock_guard lock(media.shared->mutex);
  return media.shared->current;
}

std::vector<Player> known_players(const Media& media) {
  std::lock_guard lock(media.shared->mutex);
  return media.shared->players;
}

}  // namespace tovalo::media
