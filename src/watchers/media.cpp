/*
 * Carries now-playing changes from the watcher to the bar. Changes arrive through the callback
 * given at the start, while a settings change arrives through two apply steps; both routes build
 * their JSON with media_payload, so they agree on when the bar gets null.
 */
#include "watchers/media.hpp"

#include <fmt/format.h>

#include <system_error>

#include "events/outbox.hpp"
#include "settings/store.hpp"

namespace tovalo {

namespace {

bool media_enabled(const framework::App& app) {
  auto* store = app.try_state<SettingsStore>();
  return !store || settings_snapshot(*store).media.enabled;
}

}  // namespace

framework::Json media_payload(const std::optional<media::MediaSnapshot>& snapshot, bool enabled) {
  if (!snapshot || !enabled) return nullptr;
  return media::now_playing_value(media::player_display_name(*snapshot));
}

void on_media_change(const framework::App& app,
                     const std::optional<media::MediaSnapshot>& snapshot) {
  // The settings are read only when there is something to show.
  emit_media(app, media_payload(snapshot, snapshot && media_enabled(app)));
}

framework::Result<media::Media*> start_media_watcher(
    framework::App& app, const std::vector<std::string>& ignored_players,
    platform::RequestMediaSessionManager sessions, media::WatcherOptions options) {
  // Declared outside the try block, because it is moved into the managed state after the block
  // ends.
  media::Media handle;
  try {
    handle = media::start_media_watcher(
        [app](const std::optional<media::MediaSnapshot>& snapshot) {
          on_media_change(app, snapshot);
        },
        std::move(sessions), std::move(options));
  } catch (const std::system_error& e) {
    return framework::fail(fmt::format("spawning the media thread: {}", e.what()));
  }
  // The callback may already fire before the handle is registered below. That works because
  // on_media_change uses the snapshot it is given and the settings, and doesn't look up the Media
  // state itself.
  media::set_ignored_players(handle, ignored_players);
  auto& media = app.manage(std::make_shared<media::Media>(std::move(handle)));
  if (auto* store = app.try_state<SettingsStore>()) {
    store->add_apply_step(ApplyStep::ignored_players,
                          [](const framework::App& a, const Settings& s) {
                            apply_ignored_players(a, s);
                            return framework::Status{};
                          });
    store->add_apply_step(ApplyStep::now_playing, [](const framework::App& a, const Settings& s) {
      resend_now_playing(a, s);
      return framework::Status{};
    });
  }
  // Points at the object registered with the app, so the caller doesn't own it.
  return &media;
}

void apply_ignored_players(const framework::App& app, const Settings& settings) {
  if (auto* media = app.try_state<media::Media>())
    media::set_ignored_players(*media, settings.media.ignored_players);
}

void resend_now_playing(const framework::App& app, const Settings& settings) {
  std::optional<media::MediaSnapshot> snapshot;
  // With media off the snapshot stays empty and null is sent. The decision rests on the settings
  // passed in, not on a new read of the store.
  if (settings.media.enabled)
    if (auto* media = app.try_state<media::Media>()) snapshot = media::now_playing_snapshot(*media);
  emit_media(app, media_payload(snapshot, settings.media.enabled));
}

}  // namespace tovalo
