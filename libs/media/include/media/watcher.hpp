#pragma once
// The media watcher: a thread of its own ("tovalo-media") that follows the system's media
// sessions, and the handle through which the rest of the program talks to it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/command_channel.hpp"
#include "media/error_text.hpp"
#include "media/now_playing.hpp"
#include "media/session_watch.hpp"
#include "platform/media_sessions.hpp"

namespace tovalo::media {

struct WatcherOptions {
  // The longest wait for a command or a session event before the sessions are read again.
  std::chrono::milliseconds max_wait{1500};
  // The same when the session manager reports every change as an event: a safety re-read.
  std::chrono::milliseconds safety_wait{30000};
  // After a read that failed, the wait before the next; it doubles while reads keep failing, up
  // to the cap. A player whose answer was too slow once is seen again soon, not only at the
  // safety re-read.
  std::chrono::milliseconds first_retry{250};
  std::chrono::milliseconds retry_cap{4000};
  DiagnosticSink diagnostic = write_to_stderr;
};

// The handle: the sending end of the thread's commands and the shared state.
struct Media {
  CommandSender sender;
  std::shared_ptr<MediaShared> shared;
};

// Starts the detached thread and returns at once; the thread obtains the session manager
// itself. Throws std::system_error when the thread can't be created.
Media start_media_watcher(MediaChangeCallback on_change,
                          platform::RequestMediaSessionManager request_manager,
                          WatcherOptions options = {});

// The thread's body.
void media_watch_loop(CommandReceiver receiver, MediaChangeCallback on_change,
                      std::shared_ptr<const std::function<void()>> wake,
                      std::shared_ptr<MediaShared> shared,
                      platform::RequestMediaSessionManager request_manager, WatcherOptions options);

// Replaces the ignored set, then wakes the thread.
void set_ignored_players(const Media& media, const std::vector<std::string>& ids);
void send_media_action(const Media& media, MediaAction action);
std::optional<MediaSnapshot> now_playing_snapshot(const Media& media);
std::vector<Player> known_players(const Media& media);

}  // namespace tovalo::media
