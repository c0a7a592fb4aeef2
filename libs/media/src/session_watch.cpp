/*
 * Keeps the published now-playing state in step with the system's media sessions. A refresh asks
 * the sessions for their state, picks one through choose_session, subscribes to its change events
 * and stores the result in the shared state under its mutex. The event handlers only call the wake
 * function, which leaves the reading to a later refresh. Commands act on the session tracked by an
 * earlier refresh, and artwork is remembered per track to spare repeated reads.
 */
#include "media/session_watch.hpp"

#include <fmt/format.h>

#include <future>
#include <system_error>

#include "media/session_choice.hpp"

namespace tovalo::media {

namespace {

std::optional<std::string> session_source_id(platform::MediaSession& session) {
  auto id = session.source_app_id();
  // An empty id counts as no id, so the code that chooses a session has one form of "unknown" to
  // deal with.
  if (id && id->empty()) return std::nullopt;
  return id;
}

}  // namespace

SessionWatch::SessionWatch(std::shared_ptr<platform::MediaSessionManager> manager,
                           std::shared_ptr<MediaShared> shared, MediaChangeCallback on_change,
                           std::shared_ptr<const std::function<void()>> wake,
                           DiagnosticSink diagnostic)
    : manager_(std::move(manager)),
      shared_(std::move(shared)),
      on_change_(std::move(on_change)),
      wake_(std::move(wake)),
      diagnostic_(std::move(diagnostic)) {}

// Without this the handlers would stay registered with the session after the watch is gone.
SessionWatch::~SessionWatch() { release_tracked(); }

void SessionWatch::handle(const MediaCommand& command) {
  const auto* action = std::get_if<MediaAction>(&command);
  // A Refresh needs no work here, since the watch loop refreshes after each batch of commands. An
  // action with nothing tracked is dropped.
  if (!action || !tracked_) return;
  auto& session = *tracked_->session;
  tl::expected<bool, platform::OsError> done;
  switch (*action) {
    case MediaAction::PlayPause:
      done = session.try_toggle_play_pause();
      break;
    case MediaAction::Next:
      done = session.try_skip_next();
      break;
    case MediaAction::Previous:
      done = session.try_skip_previous();
      break;
  }
  if (!done)
    diagnostic_(fmt::format("tovalo-media: {} failed: {}", printed_name(*action),
                            media_error_text(done.error())));
}

bool SessionWatch::refresh() {
  // The set is copied so that the slow calls to players below run without holding the mutex.
  std::set<std::string> ignored;
  {
    std::lock_guard lock(shared_->mutex);
    ignored = shared_->ignored;
  }

  std::vector<std::shared_ptr<platform::MediaSession>> sessions;
  // A failed listing counts as no sessions. Null entries are dropped here so that sessions,
  // answers, ids and names share the same indexes.
  if (auto listed = manager_->sessions())
    for (auto& session : *listed)
      if (session) sessions.push_back(std::move(session));
  // Each player is asked on its own thread, each call under its own bound: a player that never
  // answers costs that bound once per round, never once per player before the real one.
  struct Answers {
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool playing = false;
  };
  auto ask = [](platform::MediaSession& session) {
    Answers a;
    a.id = session_source_id(session);
    a.name = session.display_name();
    auto status = session.playback_status();
    a.playing = status && *status == platform::PlaybackStatus::Playing;
    return a;
  };
  std::vector<Answers> answers(sessions.size());
  if (sessions.size() == 1) {
    answers[0] = ask(*sessions[0]);
  } else if (sessions.size() > 1) {
    std::vector<std::future<Answers>> pending;
    pending.reserve(sessions.size());
    for (auto& session : sessions) {
      try {
        // The reference stays valid because sessions outlives pending, and a future from
        // std::async waits for its thread when destroyed, even if a get() below throws.
        pending.push_back(std::async(std::launch::async, ask, std::ref(*session)));
      } catch (const std::system_error&) {
        // No thread to be had: this one is asked here.
        std::promise<Answers> inline_answer;
        inline_answer.set_value(ask(*session));
        pending.push_back(inline_answer.get_future());
      }
    }
    // get() rethrows what a session's calls threw, which ends the refresh before anything is
    // published.
    for (size_t i = 0; i < pending.size(); ++i) answers[i] = pending[i].get();
  }
  std::vector<std::optional<std::string>> ids;
  std::vector<std::optional<std::string>> names;
  ids.reserve(sessions.size());
  names.reserve(sessions.size());
  for (const auto& a : answers) {
    ids.push_back(a.id);
    names.push_back(a.name);
  }

  std::vector<Player> players = collect_players(ids, names);

  auto current = manager_->current_session();
  std::optional<std::string> current_id = current ? session_source_id(*current) : std::nullopt;
  auto is_playing = [&](size_t i) { return answers[i].playing; };
  SessionChoice choice = choose_session(ids, ignored, is_playing, current != nullptr, current_id);
  std::shared_ptr<platform::MediaSession> chosen;
  std::optional<std::string> chosen_id;
  if (choice.kind == SessionChoice::Kind::listed) {
    chosen = sessions[choice.index];
    chosen_id = ids[choice.index];
  } else if (choice.kind == SessionChoice::Kind::current) {
    chosen = current;
    chosen_id = current_id;
  }

  // Subscribing comes before reading, so a change made during the read can still wake the loop for
  // another round.
  follow(chosen);

  std::optional<MediaSnapshot> snapshot;
  bool read_ok = true;
  if (chosen) {
    auto read = read_snapshot(*chosen, chosen_id);
    if (read) {
      snapshot = std::move(*read);
    } else {
      diagnostic_("tovalo-media: read failed: " + media_error_text(read.error()));
      // After a failed read the players are emptied and the snapshot stays unset, so the shared
      // state shows nothing playing. The false result makes the watch loop retry with its shorter
      // waits.
      players.clear();
      read_ok = false;
    }
  }

  bool changed;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->players = std::move(players);
    changed = shared_->current != snapshot;
    if (changed) shared_->current = snapshot;
  }
  // The callback runs after the lock is released, so it may call functions that take the same
  // mutex, such as now_playing_snapshot. A change in the player list alone doesn't trigger it.
  if (changed && on_change_) on_change_(snapshot);
  return read_ok;
}

void SessionWatch::follow(const std::shared_ptr<platform::MediaSession>& chosen) {
  // Sessions are compared by identity, not by pointer, so a new object for the same session keeps
  // the existing subscriptions.
  if (tracked_ && (!chosen || tracked_->session->identity() != chosen->identity()))
    release_tracked();
  if (tracked_ || !chosen) return;
  // The handler shares ownership of the wake function, so it doesn't depend on the lifetime of
  // this object.
  auto wake = wake_;
  auto handler = [wake] { (*wake)(); };
  auto properties = chosen->add_media_properties_changed(handler);
  if (!properties) return;
  auto playback = chosen->add_playback_info_changed(handler);
  if (!playback) {
    // Nothing is tracked then; the next refresh tries again from scratch.
    chosen->remove_media_properties_changed(*properties);
    return;
  }
  tracked_ = Tracked{chosen, *properties, *playback};
}

// Both tokens belong to the tracked session and must be given back to that same one. Calling this
// with nothing tracked does nothing.
void SessionWatch::release_tracked() {
  if (!tracked_) return;
  tracked_->session->remove_media_properties_changed(tracked_->properties_token);
  tracked_->session->remove_playback_info_changed(tracked_->playback_token);
  tracked_.reset();
}

tl::expected<std::optional<MediaSnapshot>, platform::OsError> SessionWatch::read_snapshot(
    platform::MediaSession& session, const std::optional<std::string>& source_id) {
  auto status = session.playback_status();
  // An unreadable status, a status not listed below or an empty title means there is nothing to
  // show, which counts as a successful read. Only a failing media_properties call becomes an error
  // and leads to a retry.
  if (!status) return std::nullopt;
  bool playing;
  switch (*status) {
    case platform::PlaybackStatus::Playing:
      playing = true;
      break;
    case platform::PlaybackStatus::Paused:
    case platform::PlaybackStatus::Changing:
      playing = false;
      break;
    default:
      return std::nullopt;
  }

  auto properties = session.media_properties();
  if (!properties) return tl::unexpected(properties.error());
  if (properties->title.empty()) return std::nullopt;

  const std::string identity = session.identity();
  // Artwork is read again only when the track differs from the remembered one, and a failed read
  // is remembered as no artwork. This must run before the title and artist are moved out below.
  if (!memo_ || !memo_->same_track(identity, *properties))
    memo_ = ArtworkMemo{identity, properties->title, properties->artist,
                        properties->thumbnail != nullptr, read_artwork(*properties)};

  MediaSnapshot snapshot;
  snapshot.title = std::move(properties->title);
  snapshot.artist = std::move(properties->artist);
  snapshot.app = source_id.value_or("");
  if (auto name = session.display_name()) snapshot.app_name = std::move(*name);
  snapshot.artwork = memo_->artwork;
  snapshot.playing = playing;
  return snapshot;
}

std::optional<std::string> SessionWatch::read_artwork(const platform::MediaProperties& properties) {
  if (!properties.thumbnail) return std::nullopt;
  auto stream = properties.thumbnail->open_read();
  if (!stream || !*stream) return std::nullopt;
  uint64_t size = (*stream)->size();
  // The declared size is checked before any bytes are read; artwork_data_url then checks the count
  // that really arrived.
  if (size < 1 || size > kMaxArtworkBytes) return std::nullopt;
  std::string type = "image/png";
  // A type that is missing or doesn't start with "image/" is replaced by PNG, so
  // "application/octet-stream" gives a URL starting "data:image/png;base64,".
  if (auto given = (*stream)->content_type(); given && given->rfind("image/", 0) == 0)
    type = *given;
  auto bytes = (*stream)->read(static_cast<uint32_t>(size));
  if (!bytes) return std::nullopt;
  return artwork_data_url(type, *bytes);
}

}  // namespace tovalo::media
