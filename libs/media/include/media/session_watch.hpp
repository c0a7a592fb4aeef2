#pragma once
// What the media thread keeps and does between waits: the session it follows with its
// handlers, the artwork memo, the handling of one command and one refresh of the sessions.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/command_channel.hpp"
#include "media/error_text.hpp"
#include "media/now_playing.hpp"
#include "platform/media_sessions.hpp"

namespace tovalo::media {

// Shared between the media thread and everyone else, behind one mutex that is held only to
// copy or replace a value.
struct MediaShared {
  std::mutex mutex;
  std::vector<Player> players;  // by id, then label, without repeats
  std::optional<MediaSnapshot> current;
  std::set<std::string> ignored;  // matched byte for byte
};

// Called on the media thread, with no lock held, each time the stored current media changes.
using MediaChangeCallback = std::function<void(const std::optional<MediaSnapshot>&)>;

class SessionWatch {
 public:
  SessionWatch(std::shared_ptr<platform::MediaSessionManager> manager,
               std::shared_ptr<MediaShared> shared, MediaChangeCallback on_change,
               std::shared_ptr<const std::function<void()>> wake, DiagnosticSink diagnostic);
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

  void handle(const MediaCommand& command);
  // False when the chosen session's media could not be read (a busy or hung player, a reply
  // too slow to arrive in its bound): the caller reads again soon.
  bool refresh();

 private:
  struct Tracked {
    std::shared_ptr<platform::MediaSession> session;
    platform::EventToken properties_token = 0;
    platform::EventToken playback_token = 0;
  };
  // The artwork of one track of one session. Browsers send the cover after the title, so a
  // track read without one is read again once it has one; another player of the same track
  // has artwork of its own.
  struct ArtworkMemo {
    std::string session;
    std::string title;
    std::string artist;
    bool had_thumbnail = false;
    std::optional<std::string> artwork;
    bool same_track(const std::string& session_identity, const platform::MediaProperties& p) const {
      return session == session_identity && title == p.title && artist == p.artist &&
             had_thumbnail == (p.thumbnail != nullptr);
    }
  };

  void follow(const std::shared_ptr<platform::MediaSession>& chosen);
  void release_tracked();
  tl::expected<std::optional<MediaSnapshot>, platform::OsError> read_snapshot(
      platform::MediaSession& session, const std::optional<std::string>& source_id);
  std::optional<std::string> read_artwork(const platform::MediaProperties& properties);

  std::shared_ptr<platform::MediaSessionManager> manager_;
  std::shared_ptr<MediaShared> shared_;
  MediaChangeCallback on_change_;
  std::shared_ptr<const std::function<void()>> wake_;
  DiagnosticSink diagnostic_;
  std::optional<Tracked> tracked_;
  std::optional<ArtworkMemo> memo_;
};

}  // namespace tovalo::media
