/*
 * Turns media snapshots and player lists into display records and their JSON values. A snapshot
 * becomes a NowPlaying with an optional app label, and absent fields are written as null. The
 * player list merges the known players with the ignored ids, sorted by label.
 */
#include "media/now_playing.hpp"

#include <algorithm>

#include "media/app_names.hpp"
#include "media/data_url.hpp"

namespace tovalo::media {

NowPlaying player_display_name(MediaSnapshot snapshot) {
  NowPlaying out;
  out.title = std::move(snapshot.title);
  out.artist = std::move(snapshot.artist);
  out.playing = snapshot.playing;
  out.artwork = std::move(snapshot.artwork);
  // The name the player gave wins and the source id is the fallback; with neither, the app stays
  // unset.
  if (!snapshot.app_name.empty())
    out.app = std::move(snapshot.app_name);
  else if (!snapshot.app.empty())
    out.app = friendly_app_name(snapshot.app);
  return out;
}

Json now_playing_value(const std::optional<NowPlaying>& now_playing) {
  if (!now_playing) return nullptr;
  Json out = Json::object();
  out["title"] = now_playing->title;
  out["artist"] = now_playing->artist;
  out["playing"] = now_playing->playing;
  out["artwork"] = now_playing->artwork ? Json(*now_playing->artwork) : Json(nullptr);
  out["app"] = now_playing->app ? Json(*now_playing->app) : Json(nullptr);
  return out;
}

std::string now_playing_json(const std::optional<NowPlaying>& now_playing) {
  // The replace handler turns invalid UTF-8 into U+FFFD where the default one would throw; indent
  // -1 keeps the text on one line.
  return now_playing_value(now_playing).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> artwork_data_url(std::string_view media_type,
                                            std::span<const uint8_t> bytes) {
  return image_data_url(media_type, bytes, kMaxArtworkBytes);
}

std::vector<Player> player_list(std::vector<Player> known,
                                const std::vector<std::string>& ignored) {
  std::vector<Player> list = std::move(known);
  // An ignored id that no known player has still gets an entry, labelled from the id itself.
  // Checking against the growing list adds a repeated id only once.
  for (const auto& id : ignored) {
    bool present =
        std::any_of(list.begin(), list.end(), [&](const Player& p) { return p.id == id; });
    if (!present) list.push_back({id, friendly_app_name(id)});
  }
  // A stable sort keeps players whose labels differ only in case in their earlier order.
  std::stable_sort(list.begin(), list.end(), [](const Player& a, const Player& b) {
    return cmp_ignore_case(a.label, b.label);
  });
  return list;
}

Json players_value(const std::vector<Player>& players) {
  Json out = Json::array();
  for (const auto& p : players) {
    Json entry = Json::object();
    entry["id"] = p.id;
    entry["label"] = p.label;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tovalo::media
