#pragma once
// The media watcher in the running program: its start from the setup step, the bar's
// nubo:media from each change, and its part in applying a settings change.

#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "media/watcher.hpp"
#include "platform/media_sessions.hpp"
#include "settings/record.hpp"

namespace tovalo {

// What nubo:media carries: the now-playing object, or null when nothing plays or media is
// switched off.
framework::Json media_payload(const std::optional<media::MediaSnapshot>& snapshot, bool enabled);

// The watcher's change callback: nubo:media through the Outbox, decided by the settings as they
// are now (without a SettingsStore, media counts as on).
void on_media_change(const framework::App& app,
                     const std::optional<media::MediaSnapshot>& snapshot);

// Starts the watcher thread with on_media_change, gives it the ignored players, registers the
// `Media` handle and adds the watcher's two steps to apply_settings (when a SettingsStore is
// registered). Fails with "spawning the media thread: …" when the thread can't be made.
framework::Result<media::Media*> start_media_watcher(
    framework::App& app, const std::vector<std::string>& ignored_players,
    platform::RequestMediaSessionManager sessions, media::WatcherOptions options = {});

// apply_settings: the new ignored players, and a refresh of the sessions at once.
void apply_ignored_players(const framework::App& app, const Settings& settings);
// apply_settings: nubo:media again, as the new record says.
void resend_now_playing(const framework::App& app, const Settings& settings);

}  // namespace tovalo
