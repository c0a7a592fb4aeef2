/*
 * Answers the page's media commands from two managed states, the Media handle and the settings.
 * The registered bodies are thin lambdas over the free functions, which do the reading and build
 * the JSON.
 */
#include "watchers/commands.hpp"

#include "media/watcher.hpp"
#include "settings/store.hpp"
#include "watchers/media.hpp"

namespace tovalo {

namespace {

// Falls back to the defaults when no SettingsStore is registered, so callers have no null case to
// handle.
Settings current_settings(const framework::App& app) {
  auto* store = app.try_state<SettingsStore>();
  return store ? settings_snapshot(*store) : default_settings();
}

}  // namespace

framework::Json current_media(const framework::App& app) {
  auto snapshot = media::now_playing_snapshot(app.state<media::Media>());
  // media_payload would give null here as well; returning early saves reading the settings.
  if (!snapshot) return nullptr;
  return media_payload(snapshot, current_settings(app).media.enabled);
}

framework::Json media_players(const framework::App& app) {
  auto known = media::known_players(app.state<media::Media>());
  auto settings = current_settings(app);
  return media::players_value(media::player_list(std::move(known), settings.media.ignored_players));
}

void media_command(const framework::App& app, media::MediaAction action) {
  media::send_media_action(app.state<media::Media>(), action);
}

std::optional<media::MediaAction> media_action_of(std::string_view word) {
  return media::kMediaActionWords.parse(word);
}

void add_media_commands(CommandBodies& bodies) {
  // This command reads no settings, so Media is the one state it asks for.
  bodies.add("media_command", {inject<media::Media>("media")},
             [](framework::App& app, const CommandArgs& args) -> framework::Result<Json> {
               media_command(app, args.media_action("action"));
               // media_command returns nothing, so null says only that the action was handed over,
               // not that a player obeyed.
               return nullptr;
             });
  bodies.add("current_media", {inject<media::Media>("media"), inject<SettingsStore>("settings")},
             [](framework::App& app, const CommandArgs&) -> framework::Result<Json> {
               return current_media(app);
             });
  bodies.add("media_players", {inject<media::Media>("media"), inject<SettingsStore>("store")},
             [](framework::App& app, const CommandArgs&) -> framework::Result<Json> {
               return media_players(app);
             });
}

}  // namespace tovalo
