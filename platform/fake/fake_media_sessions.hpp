/*
 * Plays the system's media sessions in memory, with one class for a session and one for the
 * manager that lists them. Tests set values or failures, and the code under test reads them
 * through the interfaces and registers handlers. A session's setters call no handler, so a test
 * that wants a new track noticed sets it and then calls fire(), while set_sessions() on the
 * manager runs its handlers by itself. Each object has its own mutex and releases it before
 * running handlers, so a handler may call back into the object.
 */
#pragma once
// Media sessions the test makes up: it sets each session's id, state, properties and cover,
// fires their events, and reads back the transport calls and the registered handlers.

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_image_stream.hpp"
#include "platform/media_sessions.hpp"

namespace tovalo::platform {

// One made-up session. It starts as Playing, with an empty title and artist and no source id,
// display name or cover; a value or failure that is set holds until it is set again.
class FakeMediaSession final : public MediaSession {
 public:
  explicit FakeMediaSession(std::string identity) : identity_(std::move(identity)) {}

  // ---- test controls ----
  void set_source_id(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    source_id_ = std::move(id);
  }
  void set_display_name(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    display_name_ = std::move(name);
  }
  void set_status(std::optional<PlaybackStatus> status) {  // none: can't be read
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  void set_track(std::string title, std::string artist) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
    artist_ = std::move(artist);
  }
  void set_cover(std::optional<FakeImage> cover) {  // none: no thumbnail
    std::lock_guard lock(mutex_);
    cover_ = std::move(cover);
  }
  // While an error is set, the title, artist and cover are kept and come back once it is cleared
  // with none.
  void fail_properties(std::optional<OsError> error) {
    std::lock_guard lock(mutex_);
    properties_error_ = std::move(error);
  }
  void fail_transport(std::optional<OsError> error) {
    std::lock_guard lock(mutex_);
    transport_error_ = std::move(error);
  }
  // Only the playback registration can be refused; the one for media properties still succeeds,
  // which lets a test leave a session half subscribed.
  void fail_playback_registration(bool fail) {
    std::lock_guard lock(mutex_);
    fail_playback_registration_ = fail;
  }
  // Runs every registered handler, as the system would on a change.
  void fire() {
    // Copied under the lock and called without it: a handler that reads the session locks the same
    // mutex, which std::mutex doesn't allow twice on one thread. A handler removed during the run
    // is still called, since it is in the copy.
    std::vector<SessionEventHandler> handlers;
    {
      std::lock_guard lock(mutex_);
      // The map is ordered by token, so handlers of both kinds run in the order they were
      // registered.
      for (auto& [token, handler] : handlers_) handlers.push_back(handler);
    }
    for (auto& handler : handlers) handler();
  }
  // Counts both kinds together: 2 after one registration of each, and 0 again once both are
  // removed.
  size_t handler_count() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
  }
  std::vector<std::string> transport_calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Covers the reads of all streams opened from this session's thumbnails, failed reads included.
  int cover_reads() const { return *cover_reads_; }
  int status_reads() const { return status_reads_; }

  // ---- MediaSession ----
  std::string identity() const override { return identity_; }
  std::optional<std::string> source_app_id() override {
    std::lock_guard lock(mutex_);
    return source_id_;
  }
  std::optional<std::string> display_name() override {
    std::lock_guard lock(mutex_);
    return display_name_;
  }
  tl::expected<PlaybackStatus, OsError> playback_status() override {
    std::lock_guard lock(mutex_);
    // Counted before the check, so reads that fail count as well.
    ++status_reads_;
    if (!status_) return tl::unexpected(OsError{"no playback info", 0x8000000e});
    return *status_;
  }
  tl::expected<MediaProperties, OsError> media_properties() override {
    std::lock_guard lock(mutex_);
    if (properties_error_) return tl::unexpected(*properties_error_);
    MediaProperties out{title_, artist_, nullptr};
    // The thumbnail gets its own copy of the image, so a later set_cover() doesn't alter one
    // already handed out; only the read counter is shared.
    if (cover_) out.thumbnail = std::make_shared<Thumbnail>(*cover_, cover_reads_);
    return out;
  }
  tl::expected<EventToken, OsError> add_media_properties_changed(
      SessionEventHandler handler) override {
    std::lock_guard lock(mutex_);
    // Both kinds of handler share one map and one counter, so a token is unique within the
    // session. The first one is 1, and 0 is never given out.
    handlers_[++next_token_] = std::move(handler);
    return next_token_;
  }
  tl::expected<EventToken, OsError> add_playback_info_changed(
      SessionEventHandler handler) override {
    std::lock_guard lock(mutex_);
    // A refusal stores nothing and uses up no token.
    if (fail_playback_registration_) return tl::unexpected(OsError{"refused", 0x80070005});
    handlers_[++next_token_] = std::move(handler);
    return next_token_;
  }
  void remove_media_properties_changed(EventToken token) override { remove(token); }
  void remove_playback_info_changed(EventToken token) override { remove(token); }
  tl::expected<bool, OsError> try_toggle_play_pause() override { return call("PlayPause"); }
  tl::expected<bool, OsError> try_skip_next() override { return call("Next"); }
  tl::expected<bool, OsError> try_skip_previous() override { return call("Previous"); }

 private:
  class Thumbnail final : public MediaThumbnail {
   public:
    Thumbnail(FakeImage image, std::shared_ptr<std::atomic<int>> reads)
        : image_(std::move(image)), reads_(std::move(reads)) {}
    // Each call opens a new stream over a copy of the image and doesn't touch the counter. Opening
    // always succeeds; a failure is set through the image's fail_read and shows when the stream is
    // read.
    tl::expected<std::unique_ptr<ImageStream>, OsError> open_read() override {
      return std::make_unique<FakeImageStream>(image_, reads_);
    }

   private:
    FakeImage image_;
    std::shared_ptr<std::atomic<int>> reads_;
  };

  // Serves both kinds, as their tokens come from one counter. A token that is unknown or already
  // removed is ignored.
  void remove(EventToken token) {
    std::lock_guard lock(mutex_);
    handlers_.erase(token);
  }
  // Records the call before looking at the error, so transport_calls() shows attempts, not
  // successes. The playback status isn't touched: after "PlayPause" a Playing session still says
  // Playing until the test changes it.
  tl::expected<bool, OsError> call(const char* name) {
    std::lock_guard lock(mutex_);
    calls_.push_back(name);
    if (transport_error_) return tl::unexpected(*transport_error_);
    return true;
  }

  // Never changes after construction, so identity() reads it without the lock.
  const std::string identity_;
  mutable std::mutex mutex_;
  std::optional<std::string> source_id_;
  std::optional<PlaybackStatus> status_ = PlaybackStatus::Playing;
  std::string title_;
  std::string artist_;
  std::optional<FakeImage> cover_;
  std::optional<std::string> display_name_;
  std::optional<OsError> properties_error_;
  std::optional<OsError> transport_error_;
  bool fail_playback_registration_ = false;
  std::map<EventToken, SessionEventHandler> handlers_;
  EventToken next_token_ = 0;
  std::vector<std::string> calls_;
  // Shared ownership lets thumbnails and streams go on counting after the session is gone; it is
  // atomic because they don't take the session's mutex.
  std::shared_ptr<std::atomic<int>> cover_reads_ = std::make_shared<std::atomic<int>>(0);
  int status_reads_ = 0;
};

// The made-up list of sessions. The current session is set separately and needn't be in the list.
class FakeMediaSessionManager final : public MediaSessionManager {
 public:
  // ---- test controls ----
  // The sessions in the system's order; a null element stands for one that can't be read.
  void set_sessions(std::vector<std::shared_ptr<FakeMediaSession>> sessions) {
    // The new list is in place and the lock released before the handlers run, so one that calls
    // sessions() gets the new list.
    std::vector<SessionEventHandler> handlers;
    {
      std::lock_guard lock(mutex_);
      sessions_ = std::move(sessions);
      handlers = sessions_changed_;
    }
    for (auto& handler : handlers) handler();
  }
  void set_current(std::shared_ptr<FakeMediaSession> session) {
    std::lock_guard lock(mutex_);
    current_ = std::move(session);
  }
  // Only sessions() fails; the stored list is kept and current_session() still answers.
  void fail_list(bool fail) {
    std::lock_guard lock(mutex_);
    fail_list_ = fail;
  }
  // Refuses only later calls of on_sessions_changed(); handlers already added go on running.
  void fail_subscription(bool fail) {
    std::lock_guard lock(mutex_);
    fail_subscription_ = fail;
  }
  void set_reports_every_change(bool reports) {
    std::lock_guard lock(mutex_);
    reports_every_change_ = reports;
  }

  // ---- MediaSessionManager ----
  int list_calls() const {
    std::lock_guard lock(mutex_);
    return list_calls_;
  }

  tl::expected<std::vector<std::shared_ptr<MediaSession>>, OsError> sessions() override {
    std::lock_guard lock(mutex_);
    // Failed calls count too.
    ++list_calls_;
    if (fail_list_) return tl::unexpected(OsError{"list failed", 0x80004005});
    // A vector of pointers to the fake type doesn't convert to one of interface pointers, so a new
    // one is built from the range. The sessions themselves are shared with the test, and null
    // elements pass through.
    return std::vector<std::shared_ptr<MediaSession>>(sessions_.begin(), sessions_.end());
  }
  std::shared_ptr<MediaSession> current_session() override {
    std::lock_guard lock(mutex_);
    return current_;
  }
  tl::expected<void, OsError> on_sessions_changed(SessionEventHandler handler) override {
    std::lock_guard lock(mutex_);
    if (fail_subscription_) return tl::unexpected(OsError{"Class not registered", 0x80040154});
    // Nothing here takes a handler out again, so it runs on each later set_sessions(), and one
    // added twice runs twice.
    sessions_changed_.push_back(std::move(handler));
    return {};
  }
  tl::expected<void, OsError> on_current_session_changed(SessionEventHandler handler) override {
    std::lock_guard lock(mutex_);
    current_changed_.push_back(std::move(handler));
    return {};
  }
  bool reports_every_change() const override {
    std::lock_guard lock(mutex_);
    return reports_every_change_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeMediaSession>> sessions_;
  std::shared_ptr<FakeMediaSession> current_;
  bool fail_list_ = false;
  int list_calls_ = 0;
  bool fail_subscription_ = false;
  bool reports_every_change_ = false;
  std::vector<SessionEventHandler> sessions_changed_;
  std::vector<SessionEventHandler> current_changed_;
};

}  // namespace tovalo::platform
