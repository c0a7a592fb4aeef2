#pragma once
// The system's media sessions: every app that reports what it plays, with its playback state,
// its media properties and artwork, transport calls, and the events that say something changed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "platform/image_stream.hpp"
#include "platform/os_error.hpp"

namespace tovalo::platform {

enum class PlaybackStatus { Closed, Opened, Changing, Stopped, Playing, Paused };

// Called on a thread of the system; it must return quickly.
using SessionEventHandler = std::function<void()>;
using EventToken = uint64_t;

class MediaThumbnail {
 public:
  virtual ~MediaThumbnail() = default;
  virtual tl::expected<std::unique_ptr<ImageStream>, OsError> open_read() = 0;
};

struct MediaProperties {
  std::string title;
  std::string artist;
  std::shared_ptr<MediaThumbnail> thumbnail;  // none when the session shows no artwork
};

class MediaSession {
 public:
  virtual ~MediaSession() = default;

  // Two handles of one session have the same identity.
  virtual std::string identity() const = 0;
  // None when it can't be read.
  virtual std::optional<std::string> source_app_id() = 0;
  // The player's own name for users, where it gives one; none sends the caller to the source
  // app id.
  virtual std::optional<std::string> display_name() { return std::nullopt; }
  virtual tl::expected<PlaybackStatus, OsError> playback_status() = 0;
  virtual tl::expected<MediaProperties, OsError> media_properties() = 0;

  virtual tl::expected<EventToken, OsError> add_media_properties_changed(
      SessionEventHandler handler) = 0;
  virtual tl::expected<EventToken, OsError> add_playback_info_changed(
      SessionEventHandler handler) = 0;
  virtual void remove_media_properties_changed(EventToken token) = 0;
  virtual void remove_playback_info_changed(EventToken token) = 0;

  virtual tl::expected<bool, OsError> try_toggle_play_pause() = 0;
  virtual tl::expected<bool, OsError> try_skip_next() = 0;
  virtual tl::expected<bool, OsError> try_skip_previous() = 0;
};

class MediaSessionManager {
 public:
  virtual ~MediaSessionManager() = default;

  // In the system's order; an element that can't be read is null.
  virtual tl::expected<std::vector<std::shared_ptr<MediaSession>>, OsError> sessions() = 0;
  // The session the system calls current, if any.
  virtual std::shared_ptr<MediaSession> current_session() = 0;
  virtual tl::expected<void, OsError> on_sessions_changed(SessionEventHandler handler) = 0;
  virtual tl::expected<void, OsError> on_current_session_changed(SessionEventHandler handler) = 0;
  // Whether these two events and a followed session's own fire for every change that the choice
  // of a session and its snapshot depend on, so that reading the sessions on a timer is only a
  // safety net against a missed event.
  virtual bool reports_every_change() const { return false; }
};

// Obtains the manager; run on the thread that will use it.
using RequestMediaSessionManager =
    std::function<tl::expected<std::shared_ptr<MediaSessionManager>, OsError>()>;

}  // namespace tovalo::platform
