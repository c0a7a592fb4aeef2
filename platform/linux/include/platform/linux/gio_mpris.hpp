#pragma once
// Media sessions over D-Bus: the MPRIS players on the session bus (GIO). Each player's bus
// name is a session; its DesktopEntry (else its name) is the source app id; mpris:artUrl is
// its thumbnail. Every bus call is bounded in time.

#include <chrono>
#include <memory>
#include <tl/expected.hpp>

#include "platform/media_sessions.hpp"

namespace tovalo::platform {

struct GioMprisOptions {
  // The longest a player may take to answer one call; a hung player can't stall the watcher.
  std::chrono::milliseconds call_timeout{1000};
  // The same for the track's Metadata, which may carry its cover inline as a data: URL of
  // megabytes: on a busy machine the bus takes seconds to pass such a reply on.
  std::chrono::milliseconds metadata_timeout{5000};
  // The longest a remote cover may take to download.
  std::chrono::milliseconds remote_art_timeout{5000};
};

class GioMprisSessions final : public MediaSessionManager {
 public:
  // A private connection to the session bus, with a thread of its own on which the bus's
  // signals are delivered.
  static tl::expected<std::shared_ptr<GioMprisSessions>, OsError> request(
      GioMprisOptions options = {});
  ~GioMprisSessions() override;

  // Sorted by bus name; a player that owns several names is listed once.
  tl::expected<std::vector<std::shared_ptr<MediaSession>>, OsError> sessions() override;
  // MPRIS has no current session of the system's choice: always none.
  std::shared_ptr<MediaSession> current_session() override;
  tl::expected<void, OsError> on_sessions_changed(SessionEventHandler handler) override;
  // Fires when any player's playback status changes, which decides the session to show.
  tl::expected<void, OsError> on_current_session_changed(SessionEventHandler handler) override;
  // Players appearing and going, and every player's status: the watcher re-reads on a slow
  // safety timer only.
  bool reports_every_change() const override;

  struct Impl;
  explicit GioMprisSessions(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovalo::platform
